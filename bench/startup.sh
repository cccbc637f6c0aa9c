#!/usr/bin/env bash
# Time from exec to the first /share_key answer, and resident memory when
# idle, over several starts (each start generates a new RSA key pair, whose
# time varies a lot). The service runs without a display, as on a machine
# nobody is logged in to: no tray, and none of the desktop libraries loaded
# (bench/tray_cost.sh compares the two).
#
# Usage: bench/startup.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR defaults to $GRIDKEY_BUILD or build/; RUNS to 10.
# Needs 127.0.0.1:7705 free.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-${GRIDKEY_BUILD:-build}}")
runs=${2:-10}

/usr/bin/python3 - "$build/gridkey-service" "$runs" <<'PY'
import os, signal, socket, statistics, subprocess, sys, tempfile, time

binary, runs = sys.argv[1], int(sys.argv[2])
no_display = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
request = b"GET /share_key HTTP/1.1\r\nHost: 127.0.0.1:7705\r\n\r\n"

def first_answer():
    try:
        with socket.create_connection(("127.0.0.1", 7705), timeout=1) as s:
            s.sendall(request)
            return s.recv(4096).startswith(b"HTTP/1.1 200 ")
    except OSError:
        return False

def listens(pid):
    """Whether `pid` itself holds the listening socket (others may run a service too)."""
    inodes = set()
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            f = line.split()
            if f[1] == "0100007F:1E19" and f[3] == "0A":
                inodes.add(f"socket:[{f[9]}]")
    try:
        return any(os.readlink(f"/proc/{pid}/fd/{fd}") in inodes for fd in os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return False

def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])

def wait_port_free():
    while True:
        try:
            socket.create_connection(("127.0.0.1", 7705), timeout=0.5).close()
        except OSError:
            return
        time.sleep(0.5)

startups, rss = [], []
while len(startups) < runs:
    wait_port_free()
    with tempfile.TemporaryDirectory() as cwd:
        start = time.perf_counter()
        proc = subprocess.Popen([binary], cwd=cwd, env=no_display, stderr=subprocess.DEVNULL)
        while not first_answer() or not listens(proc.pid):
            if proc.poll() is not None:
                break
            time.sleep(0.001)
        if proc.poll() is not None:
            continue  # another process took the port first; not a start of ours
        took = time.perf_counter() - start
        for _ in range(100):
            first_answer()
        time.sleep(1)
        resident = rss_kib(proc.pid)
        if proc.poll() is not None or resident is None:
            continue
        startups.append(took)
        rss.append(resident)
        proc.send_signal(signal.SIGTERM)
        proc.wait()

ms = sorted(1000 * t for t in startups)
print(f"exec to first /share_key answer over {runs} starts: min {ms[0]:.0f} ms, "
      f"median {statistics.median(ms):.0f} ms, max {ms[-1]:.0f} ms")
print(f"idle RSS without a display after 100 requests: min {min(rss) / 1024:.1f} MiB, max {max(rss) / 1024:.1f} MiB (goal < 16 MiB)")
PY
