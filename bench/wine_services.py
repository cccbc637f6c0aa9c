"""The native Linux service and the Windows service under Wine, started alike
for the benchmarks that compare them (bench/wine_sign_in.py,
bench/wine_share_key.py).

Both listen on the fixed port 127.0.0.1:7705, and under Wine this user's
clients reach the service through a Windows relay routed by iptables
(tests/wine_kit.py): run the benchmarks in a network namespace of their own,
    unshare -n sh -c 'ip link set lo up; /usr/bin/python3 bench/wine_sign_in.py'
"""

import contextlib
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import protocol  # noqa: E402
import wine_kit  # noqa: E402

PORT = 7705


def wait_for_answer(process):
    for _ in range(1200):
        if process.poll() is not None:
            raise SystemExit("the service ended with %d" % process.returncode)
        try:
            protocol.share_key(timeout=1)
            return
        # Under Wine the relay takes the connection and closes it unanswered
        # until the service listens.
        except (OSError, AssertionError):
            time.sleep(0.05)
    raise SystemExit("the service did not answer /share_key")


@contextlib.contextmanager
def running_service(kind, build, windows_build, path_txt=None):
    """`kind` is "native" or "wine"; yields once /share_key answers. The
    service runs in a fresh folder, with path.txt naming `path_txt` if given."""
    with tempfile.TemporaryDirectory() as cwd:
        if path_txt is not None:
            Path(cwd, "path.txt").write_text(path_txt)
        if kind == "native":
            command, env = [str(build / "gridkey-service")], None
        else:
            session = wine_kit.session()
            session.route_clients(PORT)
            command = session.command(windows_build / "gridkey-service.exe")
            env = session.env()
        with open(os.devnull, "wb") as null:
            service = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=null,
                                       stderr=null)
        try:
            wait_for_answer(service)
            yield service
        finally:
            if kind == "wine":
                wine_kit.session().close_windows("gridkey-service.exe")
            else:
                service.terminate()
            try:
                service.wait(20)
            except subprocess.TimeoutExpired:
                service.kill()
                service.wait()


def builds(argv):
    """BUILD_DIR and WINDOWS_DIR from the command line, with their defaults."""
    build = Path(argv[1] if len(argv) > 1 else os.environ.get("GRIDKEY_BUILD", ROOT / "build")).resolve()
    windows = Path(argv[2] if len(argv) > 2 else ROOT / "build-windows" / "gridkey").resolve()
    return build, windows
