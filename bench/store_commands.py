#!/usr/bin/python3
"""The everyday `gridkey store` commands on large lists: time and peak memory.

Usage: /usr/bin/python3 bench/store_commands.py [BUILD_DIR] [RUNS]

Makes a storage root with BUILD_DIR/gridkey (an account on an 8 x 8 grid
whose list gets 10,000 sites from one import, 1% of whose urls hold "shop"),
then runs each command RUNS times (default 5) and prints the median wall time
and the largest peak resident memory of the tool's process:

- `list` of an account without sites: the sign-in alone (two Argon2id runs
  of 64 MiB), which every command pays;
- `show` of one site: the sign-in and the opening of the 10,000-site list;
- `list --json` and `search` on the 10,000 sites, and what they take beyond
  the sign-in and beyond that `show`;
- `import` of a 1,000-row CSV into an account of its own (each run into a
  fresh copy of the empty account);
- `change-cells` on the 10,000 sites (each run into a fresh copy).

Needs no service and no network. Each command is timed from its start to
its end, as a person running it waits for it.
"""

import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_service import build_dir

CELLS = "5,18,43,60"
NEW_CELLS = "7,21,40"
SITES = 10000
IMPORT_ROWS = 1000


def csv_rows(count, seed):
    rng = random.Random(seed)
    lines = ["name,url,username,password"]
    for i in range(count):
        password = "".join(rng.choice("abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!#%&") for _ in
                           range(rng.randint(8, 40)))
        shop = "-shop" if i % 100 == 0 else ""
        lines.append("Site %d,https://site-%d%s.example.com/login,user-%d,%s" % (i, i, shop, i, password))
    return "\n".join(lines) + "\n"


class Tool:
    def __init__(self, build):
        self.binary = str(build / "gridkey")

    def run(self, args, stdin):
        """(seconds, peak resident KiB) of one run; fails loudly on a non-zero exit."""
        began = time.monotonic()
        process = subprocess.Popen([self.binary, "store", *args], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
        process.stdin.write(stdin)
        process.stdin.close()
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.monotonic() - began
        error = process.stderr.read()
        process.returncode = os.waitstatus_to_exitcode(status)
        if process.returncode != 0:
            raise RuntimeError("gridkey store %s failed: %s" % (" ".join(args), error))
        return seconds, usage.ru_maxrss

    def measure(self, args, stdin, runs, before_each=None):
        results = []
        for _ in range(runs):
            if before_each:
                before_each()
            results.append(self.run(args, stdin))
        return statistics.median(r[0] for r in results), max(r[1] for r in results)


def main():
    build = build_dir()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    tool = Tool(build)
    with tempfile.TemporaryDirectory() as folder:
        root = os.path.join(folder, "root")
        accounts = os.path.join(root, "accounts")
        tool.run(["init", root], "")
        for account in ("big", "empty"):
            tool.run(["add-account", root, account, "--grid", "8"], CELLS + "\n")
        big_csv = os.path.join(folder, "big.csv")
        with open(big_csv, "w") as f:
            f.write(csv_rows(SITES, 1))
        tool.run(["import", root, "big", big_csv], CELLS + "\n")
        small_csv = os.path.join(folder, "small.csv")
        with open(small_csv, "w") as f:
            f.write(csv_rows(IMPORT_ROWS, 2))
        uid = subprocess.run([tool.binary, "store", "list", root, "big", "--json"], input=CELLS + "\n",
                             capture_output=True, text=True, check=True).stdout.split('"uid":"')[1].split('"')[0]

        def fresh(source, target):
            def copy():
                shutil.rmtree(os.path.join(accounts, target), ignore_errors=True)
                shutil.copytree(os.path.join(accounts, source), os.path.join(accounts, target))
            return copy

        cells = CELLS + "\n"
        figures = [
            ("sign-in (list, no sites)", tool.measure(["list", root, "empty", "--json"], cells, runs)),
            ("show UID (10,000 sites)", tool.measure(["show", root, "big", uid], cells, runs)),
            ("list --json", tool.measure(["list", root, "big", "--json"], cells, runs)),
            ("search shop", tool.measure(["search", root, "big", "shop", "--json"], cells, runs)),
            ("import 1,000 rows", tool.measure(["import", root, "copy", small_csv], cells, runs,
                                               fresh("empty", "copy"))),
            ("change-cells, 10,000 sites", tool.measure(["change-cells", root, "copy"],
                                                        cells + (NEW_CELLS + "\n") * 2, runs, fresh("big", "copy"))),
        ]
    sign_in, show = figures[0][1][0], figures[1][1][0]
    print("gridkey store, median of %d runs (%s)" % (runs, tool.binary))
    print("%-28s %9s %15s %12s %12s" % ("command", "time", "beyond sign-in", "beyond show", "peak memory"))
    for index, (name, (seconds, peak)) in enumerate(figures):
        beyond_sign_in = "%+.3f s" % (seconds - sign_in) if index > 0 else ""
        beyond_show = "%+.3f s" % (seconds - show) if index in (2, 3) else ""
        print("%-28s %7.3f s %15s %12s %8.1f MiB" % (name, seconds, beyond_sign_in, beyond_show, peak / 1024))


if __name__ == "__main__":
    main()
