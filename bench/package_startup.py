#!/usr/bin/python3
"""The packages' sizes and the start at login's time: from the launcher's
start to the first /share_key answer, median over RUNS starts, with no
display (as a login before the desktop is up; bench/tray_cost.sh tells what
the tray adds).

  Linux:   the .deb is unpacked into a temporary folder and its
           /usr/libexec/gridkey/gridkey-launch started there with a fresh
           XDG_STATE_HOME: the same programs and layout as installed, no root
           needed.
  Windows: the installer runs silently in a fresh Wine prefix and
           gridkey-launch.exe --at-logon is started as the logon task does,
           each time in a freshly started Wine session (a logon's).

Usage: bench/package_startup.py [--deb PATH] [--installer PATH] [--runs N]
(defaults: build/package/gridkey_<version>_*.deb,
build-windows/gridkey-setup-<version>.exe, 10 runs). Needs 127.0.0.1:7705
free: run it in a network namespace of its own, e.g.
  unshare -n sh -c 'ip link set lo up; /usr/bin/python3 bench/package_startup.py'
"""

from __future__ import annotations

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO / "tests"))
sys.path.insert(0, str(REPO / "tests" / "package"))
from package_kit import listening_process, port_listener, share_key_answer, version  # noqa: E402


def wait(condition, timeout: float, what: str) -> None:
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise SystemExit(f"package_startup: timed out waiting for {what}")
        time.sleep(0.001)


def first_answer() -> bool:
    """Whether /share_key answers, connecting only once the port listens:
    every probe leaves a closed connection behind, and under Wine each one
    slows the next launcher's look at the port (see docs/windows.md)."""
    return port_listener() is not None and share_key_answer(0.5) is not None


def report(system: str, times: list[float]) -> None:
    ms = sorted(1000 * t for t in times)
    print(f"{system}: launcher start to first /share_key answer over {len(ms)} starts: "
          f"min {ms[0]:.0f} ms, median {statistics.median(ms):.0f} ms, max {ms[-1]:.0f} ms")


def folder_size(folder: Path) -> int:
    return sum(path.stat().st_size for path in folder.rglob("*") if path.is_file())


def linux(deb: Path, runs: int) -> None:
    fields = subprocess.run(["dpkg-deb", "-f", str(deb), "Installed-Size"], capture_output=True, text=True,
                            check=True).stdout.strip()
    print(f"Linux: {deb.name} {deb.stat().st_size / 1024:.0f} KiB, installed size {fields} KiB")
    no_display = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    with tempfile.TemporaryDirectory() as temp:
        root = Path(temp) / "root"
        subprocess.run(["dpkg-deb", "-x", str(deb), str(root)], check=True)
        launcher = root / "usr/libexec/gridkey/gridkey-launch"
        times = []
        # One person logging in again and again: the folder is made once.
        env = {**no_display, "XDG_STATE_HOME": f"{temp}/state"}
        for _ in range(runs):
            start = time.perf_counter()
            process = subprocess.Popen([str(launcher)], env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait(lambda: first_answer() or process.poll() is not None, 60, "the service")
            if process.poll() is not None:
                raise SystemExit(f"package_startup: the launcher ended with {process.returncode}")
            times.append(time.perf_counter() - start)
            # The launcher became the service.
            assert listening_process() == process.pid
            process.send_signal(signal.SIGTERM)
            process.wait(30)
        report("Linux", times)


def windows(installer: Path, runs: int) -> None:
    import wine_kit
    print(f"Windows: {installer.name} {installer.stat().st_size / 1024:.0f} KiB")
    session = wine_kit.session()
    session.restart()  # see wine_kit: a fresh prefix's Task Scheduler starts only after this
    session.run(["wine", "net", "start", "schedule"], timeout=120)
    session.run(["wine", str(installer), "/S"], timeout=300)
    folder = Path(session.run(["winepath", "-u", r"C:\Program Files\gridkey"]).stdout.strip())
    print(f"Windows: installed size {folder_size(folder) / 1024:.0f} KiB")
    local = session.run(["wine", "cmd", "/c", "echo", "%LOCALAPPDATA%"]).stdout.strip()
    cwd = Path(session.run(["winepath", "-u", local]).stdout.strip())
    times = []
    for _ in range(runs):
        # Each start in a fresh Windows session, as at a logon: a service
        # with a tray icon started again in the same Wine session, after the
        # first one quit, took about 2 s longer to listen here.
        session.restart()
        start = time.perf_counter()
        launched = subprocess.run(session.command(r"C:\Program Files\gridkey\gridkey-launch.exe", "--at-logon"),
                                  env=session.env(), cwd=cwd, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        if launched.returncode != 0:
            raise SystemExit(f"package_startup: the launcher ended with {launched.returncode}")
        wait(first_answer, 60, "the Windows service")
        times.append(time.perf_counter() - start)
    report("Windows under Wine", times)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    found = sorted((REPO / "build" / "package").glob(f"gridkey_{version()}_*.deb"))
    parser.add_argument("--deb", type=Path, default=found[-1] if found else None)
    parser.add_argument("--installer", type=Path,
                        default=REPO / "build-windows" / f"gridkey-setup-{version()}.exe")
    parser.add_argument("--runs", type=int, default=10)
    arguments = parser.parse_args()
    if share_key_answer() is not None:
        raise SystemExit("package_startup: 127.0.0.1:7705 is taken; run it in a network namespace of its own")
    if arguments.deb and arguments.deb.exists():
        linux(arguments.deb, arguments.runs)
    else:
        print("Linux: no .deb (bash scripts/package.sh)")
    if arguments.installer.exists():
        windows(arguments.installer, arguments.runs)
    else:
        print("Windows: no installer (bash scripts/package-windows.sh)")


if __name__ == "__main__":
    main()
