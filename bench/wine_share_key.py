#!/usr/bin/python3
"""GET /share_key requests per second against the Windows service under Wine
and the native Linux service, in one run: CLIENTS client threads, each
sending requests one after another on a keep-alive connection for SECONDS,
on each service in turn, ROUNDS times; medians compared.

Under Wine the connections pass through the tests' Windows relay
(tests/wine_kit.py), which adds its own cost to Wine's; the figure is what a
Windows client meets under Wine, not Wine's socket cost alone.

Usage (in a network namespace of its own, see bench/wine_services.py):
    /usr/bin/python3 bench/wine_share_key.py [BUILD_DIR] [WINDOWS_DIR] [SECONDS] [ROUNDS] [CLIENTS]
Defaults: build/, build-windows/gridkey/, 5 s, 3 rounds, 4 clients.
"""

import os
import socket
import statistics
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import wine_services  # noqa: E402

REQUEST = b"GET /share_key HTTP/1.1\r\nHost: 127.0.0.1:7705\r\n\r\n"
KEY_BYTES = 460


def client_loop(deadline, counts, index):
    done = 0
    with socket.create_connection(("127.0.0.1", wine_services.PORT), timeout=30) as sock:
        pending = b""
        while time.monotonic() < deadline:
            sock.sendall(REQUEST)
            # One whole answer: the head, then its 460-byte body.
            while b"\r\n\r\n" not in pending:
                chunk = sock.recv(65536)
                if not chunk:
                    raise SystemExit("the service closed the connection")
                pending += chunk
            head, _, pending = pending.partition(b"\r\n\r\n")
            assert head.startswith(b"HTTP/1.1 200"), head[:40]
            while len(pending) < KEY_BYTES:
                pending += sock.recv(65536)
            pending = pending[KEY_BYTES:]
            done += 1
    counts[index] = done


def rate(seconds, clients):
    counts = [0] * clients
    deadline = time.monotonic() + seconds
    threads = [threading.Thread(target=client_loop, args=(deadline, counts, i)) for i in range(clients)]
    started = time.monotonic()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return sum(counts) / (time.monotonic() - started)


def main():
    build, windows = wine_services.builds(sys.argv)
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 5
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    clients = int(sys.argv[5]) if len(sys.argv) > 5 else 4
    print("load average at start: %.2f %.2f %.2f" % os.getloadavg())
    rates = {"native": [], "wine": []}
    for _ in range(rounds):
        for kind in rates:
            with wine_services.running_service(kind, build, windows):
                rate(1, clients)  # warm-up
                rates[kind].append(rate(seconds, clients))
            print("  %s: %.0f requests/s" % (kind, rates[kind][-1]), flush=True)
    for kind, values in rates.items():
        print("/share_key %-6s: median %8.0f requests/s (min %.0f, max %.0f, n=%d)" % (
            kind, statistics.median(values), min(values), max(values), len(values)))
    print("ratio wine/native: %.2f" % (statistics.median(rates["wine"]) / statistics.median(rates["native"])))
    print("load average at end: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
