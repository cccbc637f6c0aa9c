"""Desktop fixtures: a private X server (Xvfb) with an XEmbed tray (trayer),
the real gridkey-service started in a working folder that holds icon.ico,
and helpers that find, photograph and click the tray icon and its menu.

A test that needs a tool which is not installed is skipped and says which.
"""

from __future__ import annotations

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

DESKTOP_DIR = Path(__file__).resolve().parent
REPO = DESKTOP_DIR.parent.parent
BUILD = Path(os.environ.get("GRIDKEY_BUILD", REPO / "build"))
SERVICE_BINARY = BUILD / "gridkey-service"
ICON = REPO / "resources" / "icon.ico"
# The Windows service, as scripts/build-windows.sh leaves it.
WINDOWS_SERVICE = Path(os.environ.get("GRIDKEY_WINDOWS_BUILD", REPO / "build-windows")) / "gridkey" / "gridkey-service.exe"


def windows_service() -> Path:
    if not WINDOWS_SERVICE.exists():
        pytest.fail(f"{WINDOWS_SERVICE} is missing: run bash scripts/build-windows.sh first")
    return WINDOWS_SERVICE


class StartedProgram:
    """A program started by `command` (a Windows one through Wine, say), its standard error in a file."""

    def __init__(self, command: list[str], cwd: Path, env: dict[str, str]):
        self._stderr = tempfile.NamedTemporaryFile(prefix="wine-stderr-", delete=False)
        self.process = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=self._stderr)

    def stderr_text(self) -> str:
        return Path(self._stderr.name).read_text(errors="replace")

    def stderr_lines(self) -> list[str]:
        return self.stderr_text().splitlines()

    def close(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._stderr.close()
        os.unlink(self._stderr.name)


# The extension's side of the protocol lives with the end-to-end tests.
sys.path.insert(0, str(REPO / "tests" / "e2e"))
sys.path.insert(0, str(REPO / "tests"))

from waiting import wait_for  # noqa: E402  (for the desktop tests too)

HOST = "127.0.0.1"
PORT = 7705
SYNC_PORT = 7704

# The drawing's two main colours (resources/make_icon.py).
ICON_BACKGROUND = (0x1F, 0x4E, 0x5F)
ICON_PICKED = (0xF2, 0x9E, 0x38)

TRAY_HEIGHT = 32


def require(*tools: str) -> None:
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        pytest.skip(f"desktop test needs {', '.join(missing)} (run scripts/setup.sh)")


def port_answers(port: int) -> bool:
    try:
        with socket.create_connection((HOST, port), timeout=0.5):
            return True
    except OSError:
        return False


def wait_until_port_free(port: int, timeout: float = 180.0) -> None:
    """Another engineer's run may hold the fixed port for a while."""
    wait_for(lambda: not port_answers(port), timeout, f"127.0.0.1:{port} to be free", 0.5)


def listens_on_port(pid: int, port: int = PORT) -> bool:
    wanted = f"0100007F:{port:04X}"
    listening = set()
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if fields[1] == wanted and fields[3] == "0A":
                listening.add(f"socket:[{fields[9]}]")
    try:
        links = {os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")}
    except OSError:
        return False
    return bool(links & listening)


def share_key_answers() -> bool:
    from protocol import http_get
    answer = http_get("/share_key", timeout=10.0)
    return (answer is not None and answer.status == 200
            and answer.body.startswith(b"-----BEGIN PUBLIC KEY-----"))


# --- X server and tray host ------------------------------------------------


class Display:
    """A private Xvfb; `name` is the DISPLAY value."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as announced:
            number = announced.readline().strip()
        if not number:
            self.process.kill()
            pytest.fail("Xvfb did not start")
        self.name = f":{number}"

    def env(self) -> dict[str, str]:
        return {**os.environ, "DISPLAY": self.name}

    def run(self, *command: str, check: bool = True) -> str:
        done = subprocess.run(command, env=self.env(), capture_output=True, text=True, timeout=30)
        if check and done.returncode != 0:
            pytest.fail(f"{command[0]} failed: {done.stderr.strip()}")
        return done.stdout

    def kill(self) -> None:
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()

    # xdotool wrappers

    def visible_windows(self, pid: int) -> list[int]:
        out = self.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), check=False)
        return [int(line) for line in out.split()]

    def visible_windows_of_class(self, class_name: str) -> list[int]:
        out = self.run("xdotool", "search", "--all", "--onlyvisible", "--classname", class_name,
                       check=False)
        return [int(line) for line in out.split()]

    def geometry(self, window: int) -> tuple[int, int, int, int]:
        values = dict(line.split("=", 1) for line in
                      self.run("xdotool", "getwindowgeometry", "--shell", str(window)).split())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def click(self, x: int, y: int, button: int = 1) -> None:
        self.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button))

    def key(self, name: str) -> None:
        self.run("xdotool", "key", name)

    def pixels(self, window: int) -> list[tuple[int, int, int]]:
        """The window's pixels as seen on screen, as RGB triples."""
        raw = subprocess.run(["import", "-window", str(window), "-depth", "8", "rgb:-"],
                             env=self.env(), capture_output=True, timeout=30).stdout
        return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]


def in_tray_strip(display: Display, windows: list[int]):
    """Those of `windows`, with geometry, that sit in the tray strip."""
    found = []
    for window in windows:
        x, y, width, height = display.geometry(window)
        if 0 <= y < TRAY_HEIGHT and 0 < height <= TRAY_HEIGHT and width <= 64 and x >= 0:
            found.append((window, (x, y, width, height)))
    return found


def tray_windows(display: Display, pid: int):
    """Visible windows of `pid`, with geometry, that sit in the tray strip."""
    return in_tray_strip(display, display.visible_windows(pid))


def popup_windows(display: Display, pid: int):
    """Visible windows of `pid` below the tray strip (the menu), with geometry."""
    return below_tray_strip(display, display.visible_windows(pid))


def below_tray_strip(display: Display, windows: list[int]):
    found = []
    for window in windows:
        x, y, width, height = display.geometry(window)
        if y >= TRAY_HEIGHT // 2 and width > 20 and height > 10 and x >= 0:
            found.append((window, (x, y, width, height)))
    return found


def near(pixel, colour, tolerance: int = 40) -> bool:
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def shows_our_icon(pixels) -> bool:
    """True when the picture holds both main colours of the drawing."""
    background = sum(1 for p in pixels if near(p, ICON_BACKGROUND))
    picked = sum(1 for p in pixels if near(p, ICON_PICKED))
    return background >= 20 and picked >= 1


@pytest.fixture
def display():
    require("Xvfb", "xdotool", "import")
    server = Display()
    yield server
    server.kill()


def start_tray_host(display: Display) -> subprocess.Popen:
    require("trayer")
    host = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                             "--height", str(TRAY_HEIGHT), "--SetDockType", "true"],
                            env=display.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # trayer owns the tray selection once its panel window is up.
    wait_for(lambda: "panel" in display.run("xwininfo", "-root", "-tree", check=False),
             15, "trayer's panel")
    return host


@pytest.fixture
def tray_host(display):
    host = start_tray_host(display)
    yield host
    host.kill()
    host.wait()


# --- the service -----------------------------------------------------------


class Service(StartedProgram):
    """One gridkey-service process with its standard error kept aside."""

    def __init__(self, cwd: Path, env: dict[str, str], binary: Path = SERVICE_BINARY):
        super().__init__([str(binary)], cwd, env)
        self.cwd = cwd

    @property
    def pid(self) -> int:
        return self.process.pid

    def tray_lines(self) -> list[str]:
        return [line for line in self.stderr_text().splitlines() if line.startswith("tray: ")]

    def mapped_files(self) -> set[str]:
        with open(f"/proc/{self.pid}/maps") as maps:
            return {os.path.basename(fields[5]) for fields in map(str.split, maps) if len(fields) >= 6}

    def wait_exit(self, timeout: float = 15.0) -> int:
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            pytest.fail("gridkey-service did not end")

    def close(self) -> None:
        # Asked to stop first, so that it takes its tray icon's files away.
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                pass
        super().close()


def launch_service(cwd: Path, env: dict[str, str], *, with_icon: bool = True,
                   binary: Path = SERVICE_BINARY) -> Service:
    if not binary.exists():
        pytest.fail(f"{binary} not built (set GRIDKEY_BUILD)")
    cwd.mkdir(parents=True, exist_ok=True)
    if with_icon:
        shutil.copy(ICON, cwd / "icon.ico")
    for _ in range(5):
        wait_until_port_free(PORT)
        service = Service(cwd, env, binary)
        deadline = time.monotonic() + 30
        while service.process.poll() is None and not listens_on_port(service.pid):
            if time.monotonic() > deadline:
                service.close()
                pytest.fail("gridkey-service did not start listening")
            time.sleep(0.05)
        if service.process.poll() is None:
            return service
        # Someone else took the port between our look and our bind.
        status, text = service.process.returncode, service.stderr_text()
        service.close()
        if status != 1:
            pytest.fail(f"gridkey-service ended with {status}: {text}")
    pytest.fail("127.0.0.1:7705 kept being taken by another process")


@pytest.fixture
def start_service():
    """start_service(cwd, env, with_icon=True, binary=SERVICE_BINARY) -> Service; all killed at the end."""
    started: list[Service] = []

    def start(cwd: Path, env: dict[str, str], *, with_icon: bool = True,
              binary: Path = SERVICE_BINARY) -> Service:
        service = launch_service(cwd, env, with_icon=with_icon, binary=binary)
        started.append(service)
        return service

    yield start
    for service in started:
        service.close()


def wait_for_icon(display: Display, service: Service):
    """The icon's window and geometry once it shows our drawing."""
    def shown():
        for window, geometry in tray_windows(display, service.pid):
            if shows_our_icon(display.pixels(window)):
                return window, geometry
        return None
    return wait_for(shown, 20, "the tray icon to show the drawing", 0.2)


def open_menu(display: Display, service: Service, button: int):
    """Clicks the icon and returns the menu window's geometry."""
    _, (x, y, width, height) = wait_for_icon(display, service)
    display.click(x + width // 2, y + height // 2, button)
    _, geometry = wait_for(lambda: popup_windows(display, service.pid) and
                           popup_windows(display, service.pid)[0], 10, "the tray menu")
    return geometry


def choose_only_entry(display: Display, geometry) -> None:
    x, y, width, height = geometry
    display.click(x + width // 2, y + height // 2, 1)
