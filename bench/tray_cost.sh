#!/usr/bin/env bash
# What the tray costs the service: time from start to the first /share_key
# answer and resident memory once idle, with the tray up (Xvfb, trayer, an
# icon.ico in the working folder) against no display at all. Runs the two
# alternately in one session and prints medians.
#
# Usage: bench/tray_cost.sh [RUNS]   (build folder: $GRIDKEY_BUILD or build/)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}
build=${GRIDKEY_BUILD:-$PWD/build}

exec /usr/bin/python3 - "$build/gridkey-service" "$PWD/resources/icon.ico" "$runs" <<'EOF'
import os, shutil, socket, statistics, subprocess, sys, tempfile, time

binary, icon, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
REQUEST = b"GET /share_key HTTP/1.1\r\nHost: 127.0.0.1:7705\r\n\r\n"


def answers():
    try:
        with socket.create_connection(("127.0.0.1", 7705), timeout=1) as sock:
            sock.sendall(REQUEST)
            return sock.recv(64).startswith(b"HTTP/1.1 200")
    except OSError:
        return False


def start_display():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as announced:
        name = ":" + announced.readline().strip()
    env = {**os.environ, "DISPLAY": name}
    tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                             "--height", "32", "--SetDockType", "true"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    return xvfb, tray, env


def one_run(env):
    while answers():  # someone else's service on the port
        time.sleep(0.5)
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(icon, folder)
        began = time.perf_counter()
        service = subprocess.Popen([binary], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while not answers():
            if service.poll() is not None:
                raise SystemExit(f"gridkey-service ended with {service.returncode}")
            time.sleep(0.0005)
        startup_ms = (time.perf_counter() - began) * 1000
        time.sleep(1.5)  # icon docked, menu exported: idle
        with open(f"/proc/{service.pid}/status") as status:
            rss_kib = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
        with open(f"/proc/{service.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        cpu_ms = (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")
        service.terminate()
        service.wait()
        return startup_ms, rss_kib / 1024, cpu_ms


xvfb, tray, tray_env = start_display()
no_display_env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
results = {"tray up": [], "no display": []}
try:
    for _ in range(runs):
        results["tray up"].append(one_run(tray_env))
        results["no display"].append(one_run(no_display_env))
finally:
    tray.kill()
    xvfb.kill()

# Start-up time is dominated by the RSA key generation, whose time varies
# widely; the CPU time the whole process used until idle shows the tray's
# own work independently of that and of other load on the machine.
medians = {}
for mode, samples in results.items():
    startup, rss, cpu = (statistics.median(column) for column in zip(*samples))
    medians[mode] = (startup, rss, cpu)
    print(f"{mode:>10}: start-up to first /share_key {startup:7.1f} ms"
          f" (min {min(s[0] for s in samples):.1f}), idle RSS {rss:5.1f} MiB,"
          f" CPU until idle {cpu:6.1f} ms   ({len(samples)} runs, medians)")
up, off = medians["tray up"], medians["no display"]
print(f" tray cost: start-up {up[0] - off[0]:+.1f} ms, idle RSS {up[1] - off[1]:+.1f} MiB,"
      f" CPU {up[2] - off[2]:+.1f} ms")
EOF
