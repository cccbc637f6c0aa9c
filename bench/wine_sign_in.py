#!/usr/bin/python3
"""login_gen (four picked cells of 10,000 characters) against the Windows
service under Wine and the native Linux service, in one run: blocks of
sign-ins on each in turn, timed on the client, medians compared.

Usage (in a network namespace of its own, see bench/wine_services.py):
    /usr/bin/python3 bench/wine_sign_in.py [BUILD_DIR] [WINDOWS_DIR] [ROUNDS]

BUILD_DIR (default $GRIDKEY_BUILD or build/) holds gridkey-service;
WINDOWS_DIR (default build-windows/gridkey/) holds gridkey-service.exe.
Each of ROUNDS (default 3) rounds runs 3 sign-ins on each service after one
unmeasured warm-up.
"""

import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import sign_in_load  # noqa: E402  (the store and the timed sign-in)
import wine_services  # noqa: E402

PER_BLOCK = 3


def sign_in_block(kind, build, windows, root, demo, count):
    with wine_services.running_service(kind, build, windows, path_txt=root):
        client = sign_in_load.protocol.Client()
        assert client.call("images_req", demo.account_id).startswith('{"matrix"')
        sign_in_load.timed_sign_in(client, demo)  # warm-up: the first touch of the files and the hash memory
        return [sign_in_load.timed_sign_in(client, demo) for _ in range(count)]


def main():
    build, windows = wine_services.builds(sys.argv)
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    print("load average at start: %.2f %.2f %.2f" % os.getloadavg())
    with tempfile.TemporaryDirectory() as folder:
        root = os.path.join(folder, "root")
        demo, _ = sign_in_load.write_store(root)
        times = {"native": [], "wine": []}
        for _ in range(rounds):
            for kind in times:
                started = time.perf_counter()
                times[kind] += sign_in_block(kind, build, windows, root, demo, PER_BLOCK)
                print("  %s block done in %.1f s" % (kind, time.perf_counter() - started), flush=True)
    for kind, values in times.items():
        print("login_gen %-6s: median %7.1f ms (min %.1f, max %.1f, n=%d)" % (
            kind, statistics.median(values) * 1000, min(values) * 1000, max(values) * 1000, len(values)))
    print("ratio wine/native: %.2f" % (statistics.median(times["wine"]) / statistics.median(times["native"])))
    print("load average at end: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
