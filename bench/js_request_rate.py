#!/usr/bin/python3
"""Rate of sealed login_check requests against the RSA private-key rate.

Usage: /usr/bin/python3 bench/js_request_rate.py [BUILD_DIR] [SECONDS]

Starts BUILD_DIR/gridkey-service (default: $GRIDKEY_BUILD or build/) in a
temporary folder, seals a pool of login_check requests ahead of time with the
end-to-end client, replays them with wrk (2 threads, 8 connections), and
measures `openssl speed rsa2048` private-key operations per second on one
core in the same run. Every request costs the service one OAEP decryption,
one public-key parse and one OAEP encryption, so the goal is at least 0.6 of
the openssl figure.
"""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import protocol  # noqa: E402
from conftest import listens_on_port  # noqa: E402

POOL = 200


def openssl_private_ops(seconds: int, elapsed: bool) -> float:
    # By default openssl divides by its own CPU time; -elapsed divides by wall
    # time, which is what wrk measures, so on a busy machine only that pair
    # compares like with like. Both are reported.
    mode = ["-elapsed"] if elapsed else []
    out = subprocess.run(["openssl", "speed", "-mr", *mode, "-seconds", str(seconds), "rsa2048"],
                         capture_output=True, text=True, check=True).stdout
    line = next(l for l in out.splitlines() if l.startswith("+F2:"))
    return float(line.split(":")[3])


def wait_for_free_port() -> None:
    # Someone else's service may hold the fixed port for a while.
    for _ in range(240):
        try:
            socket.create_connection((protocol.HOST, protocol.PORT), timeout=0.5).close()
        except OSError:
            return
        time.sleep(0.5)
    raise SystemExit("127.0.0.1:7705 stayed busy")


def wait_for_service(process: subprocess.Popen) -> None:
    # Another engineer's service may answer on the port too: wait for ours.
    for _ in range(600):
        if process.poll() is not None:
            raise SystemExit(f"service exited with {process.returncode}")
        if listens_on_port(process.pid):
            return
        time.sleep(0.05)
    raise SystemExit("service did not start listening")


def wrk_script(targets: list[str], folder: str) -> str:
    path = os.path.join(folder, "requests.lua")
    with open(path, "w") as lua:
        lua.write("local targets = {\n")
        for target in targets:
            lua.write(f"  [==[{target}]==],\n")  # a long bracket keeps backslashes as they are
        lua.write("}\nlocal i = 0\n")
        lua.write("request = function()\n  i = i % #targets + 1\n"
                  "  return wrk.format(\"GET\", targets[i])\nend\n")
    return path


def main() -> None:
    build = Path(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("GRIDKEY_BUILD", ROOT / "build")).resolve()
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    with tempfile.TemporaryDirectory() as folder:
        wait_for_free_port()
        service = subprocess.Popen([str(build / "gridkey-service")], cwd=folder,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for_service(service)
            client = protocol.Client()
            targets = [protocol.target_for(client.envelope("login_check")) for _ in range(POOL)]
            assert protocol.open_answer(protocol.http_get(targets[0]), client.key) == "false"
            script = wrk_script(targets, folder)
            wrk = subprocess.run(["wrk", "-t2", "-c8", f"-d{seconds}s", "-s", script,
                                  f"http://{protocol.HOST}:{protocol.PORT}/"],
                                 capture_output=True, text=True)
            if wrk.returncode != 0:
                raise SystemExit(f"wrk failed: {wrk.stdout}{wrk.stderr}")
            wrk = wrk.stdout
        finally:
            service.send_signal(signal.SIGINT)
            service.wait(timeout=10)
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", wrk).group(1))
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)|Socket errors: .*", wrk)
    wall_ops = openssl_private_ops(seconds, elapsed=True)
    cpu_ops = openssl_private_ops(seconds, elapsed=False)
    print(wrk)
    print(f"login_check requests/s: {rate:.0f}")
    print(f"openssl rsa2048 private ops/s, one core, wall time: {wall_ops:.0f}; CPU time: {cpu_ops:.0f}")
    print(f"ratio: {rate / wall_ops:.2f} against wall time, {rate / cpu_ops:.2f} against CPU time (goal >= 0.6)")
    if errors:
        print(f"errors: {errors.group(0)}")


if __name__ == "__main__":
    main()
