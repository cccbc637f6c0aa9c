"""Shared fixtures: the real gridkey-service in a fresh working folder.

    def test_x(service):                 # started in a fresh temporary folder
        ...                              # service.cwd, service.process, service.stderr_text()

    def test_z(module_service):          # one service for a whole test module
        ...

    def test_y(start_service, tmp_path):
        first = start_service(tmp_path)  # in a folder of the test's choosing
        status = first.stop()            # SIGTERM, returns the exit status

The binary comes from $GRIDKEY_BUILD (default: the repository's build/).
GRIDKEY_SERVICE="wine build-windows/gridkey-service.exe" runs the suite
against the Windows service under Wine instead (tests/wine_kit.py), and
GRIDKEY_TOOL="wine build-windows/gridkey/gridkey.exe" the tests of the
companion tool with the Windows tool (tool_command, tool_env).
The service always listens on 127.0.0.1:7705, so tests run one at a time and
every service started here is killed at the end of its test.
"""

from __future__ import annotations

import os
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import time
from contextlib import contextmanager
from pathlib import Path

import pytest

E2E_DIR = Path(__file__).resolve().parent
if str(E2E_DIR) not in sys.path:
    sys.path.insert(0, str(E2E_DIR))

REPO = E2E_DIR.parent.parent
BUILD = Path(os.environ.get("GRIDKEY_BUILD", REPO / "build"))
SERVICE_COMMAND = shlex.split(os.environ.get("GRIDKEY_SERVICE", "")) or [str(BUILD / "gridkey-service")]
# The service starts in a folder of its own.
SERVICE_BINARY = Path(SERVICE_COMMAND[-1]).resolve()
SERVICE_COMMAND[-1] = str(SERVICE_BINARY)
UNDER_WINE = Path(SERVICE_COMMAND[0]).name == "wine"
TOOL_COMMAND = shlex.split(os.environ.get("GRIDKEY_TOOL", "")) or [str(BUILD / "gridkey")]
TOOL_COMMAND[-1] = str(Path(TOOL_COMMAND[-1]).resolve())
TOOL_UNDER_WINE = Path(TOOL_COMMAND[0]).name == "wine"
if UNDER_WINE or TOOL_UNDER_WINE:
    sys.path.insert(0, str(REPO / "tests"))
    import wine_kit
HOST = "127.0.0.1"
PORT = 7705
SYNC_PORT = 7704

# Key generation takes up to a few seconds; another engineer's run may hold
# the port for a while.
READY_TIMEOUT = 30.0
PORT_FREE_TIMEOUT = 120.0


def tool_command(*args) -> list:
    """The command line that runs `gridkey ARGS`."""
    return [*TOOL_COMMAND, *args]


def tool_path_text(path) -> str:
    """How the tool names a folder it was given: under Wine a Windows program
    sees the Linux file system as drive Z:."""
    return "Z:" + str(path).replace("/", "\\") if TOOL_UNDER_WINE else str(path)


def tool_env(extra: dict[str, str] | None = None) -> dict[str, str]:
    """The environment the tool runs in (under Wine: the run's Wine session)."""
    return wine_kit.session().env(extra) if TOOL_UNDER_WINE else {**os.environ, **(extra or {})}


def run_store(*args, stdin: str = "") -> subprocess.CompletedProcess:
    """Runs `gridkey store ARGS` with the text `stdin` piped in."""
    return subprocess.run(tool_command("store", *map(str, args)), input=stdin, capture_output=True, text=True,
                          timeout=300, env=tool_env())


def files_under(*folders) -> dict[str, bytes]:
    """Path -> content of every file below `folders`: what a command must
    leave as it was."""
    found = {}
    for folder in folders:
        for parent, _, names in os.walk(folder):
            for name in names:
                with open(os.path.join(parent, name), "rb") as f:
                    found[os.path.join(parent, name)] = f.read()
    return found


@contextmanager
def sync_serve(root: str | bytes):
    """A running `gridkey sync-serve ROOT`, killed if the test left it running."""
    wait_until_port_free(SYNC_PORT)
    process = subprocess.Popen(tool_command("sync-serve", root), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, env=tool_env())
    try:
        ready = process.stdout.readline().decode()
        assert "127.0.0.1:7704" in ready, (ready, process.stderr.read())
        yield process
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        process.stdout.close()
        process.stderr.close()


def wine_session():
    """The run's Wine session."""
    return wine_kit.session()


# Under Wine: the services open now. While any is, this user's clients of the
# service go through a Windows relay (tests/wine_kit.py says why); while none
# is, they meet a closed port as they would without the relay.
_open_wine_services = 0


def routing_opened() -> None:
    global _open_wine_services
    if _open_wine_services == 0:
        wine_session().route_clients(PORT)
    _open_wine_services += 1


def routing_closed() -> None:
    global _open_wine_services
    _open_wine_services -= 1
    if _open_wine_services == 0:
        wine_session().stop_routing(PORT)


# The source address of a connection that goes straight to the service even
# under Wine, around the relay: the service then sees a client that is not of
# its own user, which /share_key and the other open routes serve as well.
AROUND_THE_RELAY = (wine_kit.RELAY_FROM, 0) if UNDER_WINE or TOOL_UNDER_WINE else None


def port_answers(port: int = PORT) -> bool:
    # Under Wine the relay would always answer: the look goes around it.
    try:
        with socket.create_connection((HOST, port), timeout=0.5, source_address=AROUND_THE_RELAY):
            return True
    except OSError:
        return False


def wait_until_port_free(port: int = PORT, timeout: float = PORT_FREE_TIMEOUT) -> None:
    deadline = time.monotonic() + timeout
    while port_answers(port):
        if time.monotonic() > deadline:
            pytest.fail(f"127.0.0.1:{port} stayed busy")
        time.sleep(0.5)


def listens_on_port(pid: int, port: int = PORT) -> bool:
    """Whether process `pid` holds the socket listening on 127.0.0.1:`port`."""
    wanted = f"0100007F:{port:04X}"
    listening = set()
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if fields[1] == wanted and fields[3] == "0A":  # 0A: LISTEN
                listening.add(f"socket:[{fields[9]}]")
    try:
        links = {os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")}
    except OSError:
        return False
    return bool(links & listening)


class ServiceEnded(Exception):
    def __init__(self, status: int, stderr: str):
        super().__init__(f"gridkey-service ended with {status}: {stderr}")
        self.status = status
        self.stderr = stderr


class Service:
    """One running gridkey-service process."""

    def __init__(self, cwd: Path, env: dict[str, str] | None = None):
        self.cwd = Path(cwd)
        self.cwd.mkdir(parents=True, exist_ok=True)
        # Standard error goes outside the working folder, which the service
        # may write to.
        self._stderr = tempfile.NamedTemporaryFile(prefix="gridkey-stderr-", delete=False)
        self._after_close: list = []
        if UNDER_WINE:
            routing_opened()
            self.after_close(routing_closed)
            # On a console of its own, as when started from a command prompt,
            # so that Ctrl-C can reach it (wine_kit.console_command).
            command, full_env = wine_session().console_command(SERVICE_BINARY), wine_session().env(env)
        else:
            command, full_env = SERVICE_COMMAND, {**os.environ, **(env or {})}
        self.process = subprocess.Popen(command, cwd=self.cwd, stdin=subprocess.PIPE if UNDER_WINE else subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self._stderr, env=full_env)

    def after_close(self, action) -> None:
        """Runs `action()` once the service has been closed."""
        self._after_close.append(action)

    def program_pid(self) -> int:
        """The process that runs the service's own code: under Wine the
        Windows service is a Unix process of its own, started by the console
        parent, and found by its program and working folder."""
        if not UNDER_WINE:
            return self.process.pid
        wanted = str(self.cwd.resolve())
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                    program = cmdline.read().split(b"\0")[0]
                if program.endswith(SERVICE_BINARY.name.encode()) and os.readlink(f"/proc/{entry}/cwd") == wanted:
                    return int(entry)
            except OSError:
                continue
        pytest.fail("the Windows service's process was not found")

    def listener_pid(self) -> int:
        """The process that holds the listening socket: under Wine the
        wineserver holds every socket."""
        return wine_session().server_pid if UNDER_WINE else self.process.pid

    def wait_ready(self, timeout: float = READY_TIMEOUT) -> "Service":
        """Waits until this process itself listens on the port (another
        engineer's service may answer there too)."""
        deadline = time.monotonic() + timeout
        while not listens_on_port(self.listener_pid()):
            if self.process.poll() is not None:
                raise ServiceEnded(self.process.returncode, self.stderr_text())
            if time.monotonic() > deadline:
                self.kill()  # not left running beyond its test
                pytest.fail("gridkey-service did not start listening")
            time.sleep(0.05)
        return self

    def stop(self, sig: int = signal.SIGTERM, timeout: float = 10.0) -> int:
        """Sends `sig` and returns the exit status (killing it if it hangs).
        Under Wine a SIGTERM would kill the program without running any of
        its code: SIGTERM stands for WM_CLOSE there, and SIGINT for Ctrl-C
        on the service's console."""
        if self.process.poll() is None:
            if UNDER_WINE and sig == signal.SIGTERM:
                wine_session().close_windows(SERVICE_BINARY.name)
            elif UNDER_WINE and sig == signal.SIGINT:
                self.tell_console("ctrl-c")
            else:
                self.process.send_signal(sig)
            return self.wait_for_end(f"signal {sig}", timeout)
        return self.process.returncode

    def end_session(self, timeout: float = 10.0) -> int:
        """Under Wine: ends the user's session as log-off does
        (WM_QUERYENDSESSION, WM_ENDSESSION) and returns the exit status."""
        assert UNDER_WINE
        self.tell_console("end-session")
        return self.wait_for_end("the end of the session", timeout)

    def tell_console(self, command: str) -> None:
        self.process.stdin.write(command.encode() + b"\n")
        self.process.stdin.flush()

    def wait_for_end(self, what: str, timeout: float) -> int:
        if self.process.poll() is None:
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                pytest.fail(f"gridkey-service ignored {what}")
        return self.process.returncode

    def kill(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    def alive(self) -> bool:
        return self.process.poll() is None

    def stderr_text(self) -> str:
        return Path(self._stderr.name).read_text(errors="replace")

    def close(self) -> None:
        self.kill()
        if self.process.stdin:
            self.process.stdin.close()
        self._stderr.close()
        os.unlink(self._stderr.name)
        while self._after_close:
            self._after_close.pop()()


@pytest.fixture
def start_service():
    """A factory: start_service(cwd, wait=True, env=None) -> Service.
    Every service it started is killed when the test ends."""
    started: list[Service] = []

    def start(cwd: Path, *, wait: bool = True, env: dict[str, str] | None = None) -> Service:
        if not SERVICE_BINARY.exists():
            pytest.fail(f"{SERVICE_BINARY} not built (set GRIDKEY_BUILD)")
        for _ in range(5):
            if wait:
                wait_until_port_free()
            service = Service(cwd, env)
            started.append(service)
            if not wait:
                return service
            try:
                return service.wait_ready()
            except ServiceEnded as ended:
                # Someone else bound the port between our look and our bind.
                if ended.status != 1 or "Error: " not in ended.stderr:
                    pytest.fail(str(ended))
        pytest.fail("127.0.0.1:7705 kept being taken by another process")

    yield start
    for service in started:
        service.close()


@pytest.fixture
def service(start_service, tmp_path):
    """gridkey-service running in a fresh temporary working folder."""
    return start_service(tmp_path / "cwd")


@pytest.fixture(scope="module")
def module_service(tmp_path_factory):
    """One gridkey-service shared by the tests of a module that only read."""
    if not SERVICE_BINARY.exists():
        pytest.fail(f"{SERVICE_BINARY} not built (set GRIDKEY_BUILD)")
    for _ in range(5):
        wait_until_port_free()
        running = Service(tmp_path_factory.mktemp("cwd"))
        try:
            running.wait_ready()
            break
        except ServiceEnded as ended:
            running.close()
            if ended.status != 1:
                pytest.fail(str(ended))
    else:
        pytest.fail("127.0.0.1:7705 kept being taken by another process")
    try:
        yield running
    finally:
        running.close()
