#!/usr/bin/python3
"""A long run of mixed commands, and the service's memory over it.

Usage: /usr/bin/python3 bench/soak.py [BUILD_DIR] [SECONDS]

Run inside `unshare -n`. Writes a store with the Python reference (1,000
sites), starts BUILD_DIR/gridkey-service (default: $GRIDKEY_BUILD or build/)
and, for SECONDS (default 600), loops through what an extension and a
misbehaving caller do: /share_key, login_check, images_req, a sign-in,
find_login and password_gen calls, logout, a wrong sign-in, an invalid
find_login pattern, an envelope that does not open, a call hung up before
its answer, OPTIONS and an unknown path. The RSS is read once the first
round is done (so the heap, the thread arenas and OpenSSL's caches have
their working size) and then every 10 s; the figure is the growth of the
highest reading from the first minute to the last (a leak lifts every
reading, while a sign-in's passing arenas lift single ones).
"""

import json
import os
import random
import socket
import sys
import time

from bench_service import build_dir, protocol, service_with_account

SITES = 1000


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def sites():
    return [{"uid": "s%d" % i, "url": "https://site-%d%s.example.com/" % (i, "-shop" if i % 50 == 0 else ""),
             "email": "s%d@mail.example" % i, "phone": "+1 555 0100", "username": "user-%d" % i,
             "salt": "salt-%d" % i, "complexity": 1 + i % 3, "passLength": 12 + i % 20} for i in range(SITES)]


def hung_up_call(client):
    target = protocol.target_for(client.envelope("login_check"))
    with socket.create_connection((protocol.HOST, protocol.PORT)) as sock:
        sock.sendall(b"GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % target.encode())


def one_round(client, demo, rng):
    protocol.share_key()
    assert client.call("login_check") in ("true", "false")
    assert client.call("images_req", demo.account_id).startswith('{"matrix"')
    assert client.call("login_gen", demo.login_body) == demo.result_text
    for _ in range(20):
        assert client.call("find_login", "shop") is not None
        assert json.loads(client.call("password_gen", "s%d" % rng.randrange(SITES)))["password"]
    assert client.call("find_login", "(") is None  # abandoned
    assert client.call("logout") == "logged_out"
    client.call("images_req", demo.account_id)
    wrong = [demo.picks[0]] * 4
    client.call("login_gen", {"data": {"folder": demo.folder, "pass": wrong}})
    client.send("%7B%22not%22%3A1%7D")  # an envelope that does not open
    hung_up_call(client)
    with socket.create_connection((protocol.HOST, protocol.PORT)) as sock:
        sock.sendall(b"OPTIONS /js_request HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: chrome-extension://soak\r\n"
                     b"Access-Control-Request-Method: GET\r\n\r\n")
        assert sock.recv(4096).startswith(b"HTTP/1.1 ")
    assert protocol.http_get("/nowhere").status == 404


def main():
    build = build_dir()
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 600
    print("load average at start: %.2f %.2f %.2f" % os.getloadavg())
    rng = random.Random(5)
    cells = ["".join(rng.choice("ABCDEFGHIJKLMNOP") for _ in range(300)) for _ in range(9)]
    with service_with_account(build, "soak", 3, cells, sites()) as (service, demo, _):
        client = protocol.Client()
        one_round(client, demo, rng)
        start, first = time.monotonic(), rss_kib(service.pid)
        samples, rounds, next_sample = [(0.0, first)], 1, start + 10
        while time.monotonic() - start < seconds:
            one_round(client, demo, rng)
            rounds += 1
            if time.monotonic() >= next_sample:
                samples.append((time.monotonic() - start, rss_kib(service.pid)))
                next_sample += 10
        assert service.poll() is None, "the service ended during the soak"
    first_minute = [kib for at, kib in samples if at <= 60]
    last_minute = [kib for at, kib in samples if at >= samples[-1][0] - 60]
    print("rounds: %d in %d s (each: 1 sign-in, 20 find_login, 20 password_gen, logout, a wrong sign-in, "
          "bad input, a hung-up call)" % (rounds, seconds))
    print("RSS highest in the first minute: %.1f MiB; in the last minute: %.1f MiB; growth: %+.2f MiB" % (
        max(first_minute) / 1024, max(last_minute) / 1024, (max(last_minute) - max(first_minute)) / 1024))
    print("RSS samples (s, MiB): " + ", ".join("%d:%.1f" % (at, kib / 1024) for at, kib in samples))
    print("load average at end: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
