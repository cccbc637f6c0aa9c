#!/usr/bin/python3
"""How long a login_check waits behind the costliest find_login patterns.

Usage: /usr/bin/python3 bench/find_login_wait.py [BUILD_DIR] [ROUNDS]

Signs the service in to a list of 10,000 sites (as bench/site_commands_rate.py
does), then for each pattern sends its find_login and, 20 ms later on a
second connection, a login_check, and prints both times: the find_login's own
(answered or abandoned) and how long the login_check took to come back. An
idle login_check is measured the same way for comparison. Median of ROUNDS
rounds (default 5). Run it alone, in a network namespace of its own:
    unshare -n sh -c 'ip link set lo up; /usr/bin/python3 bench/find_login_wait.py build'
"""

import os
import statistics
import sys
import threading
import time

from bench_service import build_dir, protocol, service_with_account
from site_commands_rate import sites

PATTERNS = [
    ("shop", "shop"),
    ("refused: 270,000 instructions", "(?:.?){1000}" * 30 + "Q"),
    ("refused: quadratic compile", "(?:a{2,1000})" * 100),
    ("largest accepted, all positions active", "(?:.?){1000}Q"),
    ("content-dependent states", "(?:[a-m]?[n-z]?.?){760}Q"),
    ("seven Unicode word classes", "\\w" * 7 + "Q"),
]


def timed_call(client, header, body, out, key):
    started = time.monotonic()
    answer = client.call(header, body)
    out[key] = (time.monotonic() - started, answer)


def round_for(pattern, clients):
    results = {}
    finder = threading.Thread(target=timed_call, args=(clients[0], "find_login", pattern, results, "find"))
    if pattern is not None:
        finder.start()
        time.sleep(0.02)
    timed_call(clients[1], "login_check", None, results, "check")
    if pattern is not None:
        finder.join()
    assert results["check"][1] == "true"
    return results


def main():
    build = build_dir()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    print("load average at start: %.2f %.2f %.2f" % os.getloadavg())
    cells = ["ABCDEFGHIJKLMNOP" * 25 for _ in range(4)]
    with service_with_account(build, "big", 2, cells, sites()) as (_, demo, _folder):
        clients = [protocol.Client(), protocol.Client()]
        assert clients[0].call("images_req", "big").startswith('{"matrix"')
        assert clients[0].call("login_gen", demo.login_body) == demo.result_text
        print("%-40s %14s %14s %s" % ("pattern", "find_login ms", "login_check ms", "find_login answer"))
        for label, pattern in [("(idle: no find_login)", None)] + PATTERNS:
            runs = [round_for(pattern, clients) for _ in range(rounds)]
            check = statistics.median(r["check"][0] for r in runs) * 1000
            if pattern is None:
                print("%-40s %14s %14.1f" % (label, "-", check))
                continue
            find = statistics.median(r["find"][0] for r in runs) * 1000
            answer = runs[-1]["find"][1]
            shown = "abandoned" if answer is None else ("%d matches" % answer.count('"uid"')
                                                        if answer.startswith("[") else answer)
            print("%-40s %14.1f %14.1f %s" % (label, find, check, shown))
    print("load average at end: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
