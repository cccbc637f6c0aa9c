#!/usr/bin/python3
"""find_login and password_gen over a signed-in list of 10,000 sites.

Usage: /usr/bin/python3 bench/site_commands_rate.py [BUILD_DIR] [SECONDS]

Writes a store with the Python reference (10,000 sites, 1% of whose urls
hold "shop"), signs the service in, seals pools of login_check, find_login "shop" and
password_gen requests ahead of time and replays them with wrk (2 threads,
8 connections), alternating, three rounds; prints the median rates and the
site commands' rates as shares of login_check's. Then runs BUILD_DIR/bench/site_commands_bench (configure with
-DGRIDKEY_BENCH=ON) for the in-process split: the whole /js_request against
its RSA opening alone gives the share of a request spent outside RSA.
"""

import json
import os
import random
import re
import statistics
import subprocess
import sys

from bench_service import build_dir, protocol, service_with_account
from js_request_rate import wrk_script

SITES = 10000
POOL = 200
ROUNDS = 3


def sites():
    return [{"uid": "site-%d" % i, "url": "https://site-%d%s.example.com/login" % (i, "-shop" if i % 100 == 0 else ""),
             "email": "site-%d@mail.example" % i, "phone": "+1 555 0100", "username": "user-%d" % i,
             "salt": "salt-%d" % i, "complexity": 1 + i % 3, "passLength": 20} for i in range(SITES)]


def replay(targets, folder, seconds):
    out = subprocess.run(["wrk", "-t2", "-c8", "-d%ds" % seconds, "-s", wrk_script(targets, folder),
                          "http://%s:%d/" % (protocol.HOST, protocol.PORT)],
                         capture_output=True, text=True, check=True).stdout
    errors = re.search(r"Non-2xx or 3xx responses: \d+|Socket errors: .*", out)
    return float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1)), errors.group(0) if errors else "none"


def in_process(build):
    out = subprocess.run([str(build / "bench" / "site_commands_bench"), "--benchmark_format=json"],
                         capture_output=True, text=True, check=True).stdout
    # microseconds; CPU time is what a busy machine distorts least
    return {b["name"]: (b["real_time"], b["cpu_time"]) for b in json.loads(out)["benchmarks"]}


def main():
    build = build_dir()
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    print("load average at start: %.2f %.2f %.2f" % os.getloadavg())
    rng = random.Random(3)
    cells = ["".join(rng.choice("ABCDEFGHIJKLMNOP") for _ in range(400)) for _ in range(4)]
    with service_with_account(build, "big", 2, cells, sites()) as (_, demo, folder):
        client = protocol.Client()
        assert client.call("images_req", "big").startswith('{"matrix"')
        assert client.call("login_gen", demo.login_body) == demo.result_text
        assert len(json.loads(client.call("find_login", "shop"))) == SITES // 100
        find = [protocol.target_for(client.envelope("find_login", "shop")) for _ in range(POOL)]
        password = [protocol.target_for(client.envelope("password_gen", "site-%d" % rng.randrange(SITES)))
                    for _ in range(POOL)]
        check = [protocol.target_for(client.envelope("login_check")) for _ in range(POOL)]
        # Alternated, so that load from elsewhere falls on all three alike.
        rates = {"check": [], "find": [], "password": []}
        errors = {"check": [], "find": [], "password": []}
        for _ in range(ROUNDS):
            for name, pool in (("check", check), ("find", find), ("password", password)):
                rate, error = replay(pool, folder, seconds)
                rates[name].append(rate)
                errors[name].append(error)
        check_rate, find_rate, password_rate = (statistics.median(rates[n]) for n in ("check", "find", "password"))
        find_errors = ", ".join(sorted(set(errors["find"])))
        password_errors = ", ".join(sorted(set(errors["password"])))
    times = in_process(build)
    rsa = times["OpenRequestOnly"][1]
    print("login_check (the key exchange's cost)  : %.0f requests/s over HTTP" % check_rate)
    print("find_login 'shop' (100 of 10,000 match): %.0f requests/s over HTTP (errors: %s), %.2f of login_check" % (
        find_rate, find_errors, find_rate / check_rate))
    print("password_gen, random uid of 10,000     : %.0f requests/s over HTTP (errors: %s), %.2f of login_check" % (
        password_rate, password_errors, password_rate / check_rate))
    for name in ("FindLoginCommand", "PasswordGenCommandMiddle", "PasswordGenCommandLast", "FindLoginRequest",
                 "PasswordGenRequestMiddle", "OpenRequestOnly"):
        print("  in-process %-26s %9.1f us wall %9.1f us CPU" % (name, *times[name]))
    for name in ("FindLoginRequest", "PasswordGenRequestMiddle"):
        print("share outside RSA opening (CPU), %-24s %.0f%%" % (name, 100.0 * (1 - rsa / times[name][1])))
    print("load average at end: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
