#!/usr/bin/python3
"""find_login and password_gen over a signed-in list of 10,000 sites.

Usage: /usr/bin/python3 bench/site_commands_rate.py [BUILD_DIR] [SECONDS]

Writes a store with the Python reference (10,000 sites, 1% of whose urls
hold "shop"), signs the service in, seals pools of find_login "shop" and
password_gen requests ahead of time and replays them with wrk (2 threads,
8 connections). Then runs BUILD_DIR/bench/site_commands_bench (configure with
-DGRIDKEY_BENCH=ON) for the in-process split: the whole /js_request against
its RSA opening alone gives the share of a request spent outside RSA.
"""

import json
import os
import random
import re
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))
import protocol  # noqa: E402
from reference import store  # noqa: E402
from js_request_rate import wrk_script  # noqa: E402

SITES = 10000
POOL = 200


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
    build = Path(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("GRIDKEY_BUILD", ROOT / "build")).resolve()
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    print("load average at start: %.2f %.2f %.2f" % os.getloadavg())
    rng = random.Random(3)
    cells = ["".join(rng.choice("ABCDEFGHIJKLMNOP") for _ in range(400)) for _ in range(4)]
    with tempfile.TemporaryDirectory() as folder:
        root, cwd = os.path.join(folder, "root"), os.path.join(folder, "cwd")
        os.makedirs(cwd)
        demo = store.make_demo_account(root, "big", 2, cells, sites())
        with open(os.path.join(cwd, "path.txt"), "w") as f:
            f.write(root)
        service = subprocess.Popen([str(build / "gridkey-service")], cwd=cwd, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            for _ in range(600):
                try:
                    protocol.share_key(timeout=1)
                    break
                except OSError:
                    time.sleep(0.05)
            client = protocol.Client()
            assert client.call("images_req", "big").startswith('{"matrix"')
            assert client.call("login_gen", demo.login_body) == demo.result_text
            assert len(json.loads(client.call("find_login", "shop"))) == SITES // 100
            find = [protocol.target_for(client.envelope("find_login", "shop")) for _ in range(POOL)]
            password = [protocol.target_for(client.envelope("password_gen", "site-%d" % rng.randrange(SITES)))
                        for _ in range(POOL)]
            find_rate, find_errors = replay(find, folder, seconds)
            password_rate, password_errors = replay(password, folder, seconds)
        finally:
            service.send_signal(signal.SIGTERM)
            service.wait(timeout=10)
    times = in_process(build)
    rsa = times["OpenRequestOnly"][1]
    print("find_login 'shop' (100 of 10,000 match): %.0f requests/s over HTTP (errors: %s)" % (find_rate, find_errors))
    print("password_gen, random uid of 10,000     : %.0f requests/s over HTTP (errors: %s)" % (
        password_rate, password_errors))
    for name in ("FindLoginCommand", "PasswordGenCommandMiddle", "PasswordGenCommandLast", "FindLoginRequest",
                 "PasswordGenRequestMiddle", "OpenRequestOnly"):
        print("  in-process %-26s %9.1f us wall %9.1f us CPU" % (name, *times[name]))
    for name in ("FindLoginRequest", "PasswordGenRequestMiddle"):
        print("share outside RSA opening (CPU), %-24s %.0f%%" % (name, 100.0 * (1 - rsa / times[name][1])))
    print("load average at end: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
