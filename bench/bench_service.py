"""Shared by the benchmarks that need a signed-in-able service: a store with
one account written by the Python reference, and gridkey-service started on
it in a folder of its own (run inside `unshare -n`: it takes port 7705)."""

import os
import subprocess
import sys
import tempfile
import time
from contextlib import contextmanager
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import protocol  # noqa: E402
from reference import store  # noqa: E402


def build_dir():
    """The build folder: the first argument, else $GRIDKEY_BUILD, else build/."""
    return Path(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("GRIDKEY_BUILD", ROOT / "build")).resolve()


def wait_until_serving(tries=600):
    for _ in range(tries):
        try:
            protocol.share_key(timeout=1)
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("the service did not start serving")


@contextmanager
def service_with_account(build, account_id, grid, cells, sites):
    """Yields (service process, DemoAccount, temporary folder); the service is stopped at the end."""
    with tempfile.TemporaryDirectory() as folder:
        root, cwd = os.path.join(folder, "root"), os.path.join(folder, "cwd")
        os.makedirs(cwd)
        demo = store.make_demo_account(root, account_id, grid, cells, sites)
        with open(os.path.join(cwd, "path.txt"), "w") as f:
            f.write(root)
        service = subprocess.Popen([str(build / "gridkey-service")], cwd=cwd, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            wait_until_serving()
            yield service, demo, folder
        finally:
            service.terminate()
            service.wait(timeout=10)
