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
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))
import protocol  # noqa: E402
from reference import store  # noqa: E402
from site_commands_rate import sites  # noqa: E402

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
    build = Path(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("GRIDKEY_BUILD", ROOT / "build")).resolve()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    print("load average at start: %.2f %.2f %.2f" % os.getloadavg())
    with tempfile.TemporaryDirectory() as folder:
        root, cwd = os.path.join(folder, "root"), os.path.join(folder, "cwd")
        os.makedirs(cwd)
        cells = ["ABCDEFGHIJKLMNOP" * 25 for _ in range(4)]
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
        finally:
            service.terminate()
            service.wait(timeout=10)
    print("load average at end: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
