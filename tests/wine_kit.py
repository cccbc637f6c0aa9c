"""Windows programs under Wine, for the tests.

One Wine session per test run: a private X server (Wine creates no window,
not even a hidden one, without a display), a Wine prefix made once
(`wineboot` takes ten seconds or more) and its wineserver. `session()` makes
it at first use; it ends when the Python process exits.

What the tests need to know about Windows programs under Wine:
- The Windows process is the Unix process that `wine PROGRAM.exe` started,
  and its exit status is the program's.
- Standard error of a GUI-subsystem program reaches a file the caller
  redirected it to (the program must flush after each line).
- A SIGTERM kills a Windows program at once, without running any of its
  code. The Windows way to ask a program to stop is WM_CLOSE to its top-level
  windows: `close_windows`. A SIGINT reaches console programs only, as
  CTRL_C_EVENT. A program started through `console_command` sits on a
  console of its own, as if started from a command prompt: Ctrl-C and the
  end of the user's session are sent there on request (Wine 8 cannot send
  Ctrl-Break).
- Listening sockets are held by the wineserver, not by the program's process:
  `server_pid` is the process that holds them.
- Drive letters are read when the wineserver starts: `removable_drive`
  restarts it, which ends every Windows program of the session.
- Wine knows the owner of a connection only for processes of its own
  prefix; a Linux process's end shows owner 0. A service that serves only
  its own user's processes therefore refuses Linux clients: `route_clients`
  sends this user's connections to a port through a Windows relay of the
  session (tests/wine/client_relay.cpp).

    session = wine_kit.session()
    process = subprocess.Popen(session.command(exe), env=session.env(), cwd=folder,
                               stderr=stderr_file)
    session.close_windows(exe.name)   # WM_CLOSE; the program decides its exit status
    with session.removable_drive("e", key_folder):
        ...                           # start programs here: E: is a removable drive
    session.route_clients(7705)       # this user's clients of 127.0.0.1:7705 go through the relay
    session.stop_routing(7705)        # ... and straight there again
    process = subprocess.Popen(session.console_command(exe), stdin=subprocess.PIPE, ...)
    process.stdin.write(b"ctrl-c\n")   # Ctrl-C on the console the program was started from
"""

from __future__ import annotations

import atexit
import contextlib
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

TOOLS = ("wine", "wineboot", "wineserver", "Xvfb")
DRIVES_KEY = r"HKLM\Software\Wine\Drives"
DRIVE_REMOVABLE = 2  # GetDriveTypeW
# Windows helper programs, each one source file whose entry point is wmain.
HELPERS = Path(__file__).resolve().parent / "wine"
# The relay's own connections leave from here, so that they are not routed
# back to it.
RELAY_FROM = "127.0.0.2"


class WineError(RuntimeError):
    pass


def missing_tools() -> list[str]:
    return [tool for tool in TOOLS if shutil.which(tool) is None]


def start_x_server() -> tuple[subprocess.Popen, str]:
    """A private Xvfb and its DISPLAY value."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as announced:
        number = announced.readline().strip()
    if not number:
        server.kill()
        server.wait()
        raise WineError("Xvfb did not start")
    return server, f":{number}"


def remove_server_folder(prefix: Path) -> None:
    """Wine keeps each prefix's server socket folder in a /tmp/wine-XXXXXX of
    its own, named by the prefix's device and inode, and leaves it (with its
    lock file) behind when the server ends. Call it once the server has ended."""
    try:
        found = prefix.stat()
    except OSError:
        return
    for server in Path(tempfile.gettempdir()).glob(f"wine-*/server-{found.st_dev:x}-{found.st_ino:x}"):
        shutil.rmtree(server, ignore_errors=True)
        with contextlib.suppress(OSError):
            server.parent.rmdir()  # only when nothing else is in it


class WineSession:
    def __init__(self):
        missing = missing_tools()
        if missing:
            raise WineError(f"Wine tests need {', '.join(missing)} (run scripts/setup.sh)")
        self.folder = Path(tempfile.mkdtemp(prefix="gridkey-wine-"))
        self.prefix = self.folder / "prefix"
        self._x_server, display = start_x_server()
        self._env = {**os.environ, "DISPLAY": display, "WINEPREFIX": str(self.prefix),
                     "WINEDEBUG": "-all", "WINEARCH": "win64",
                     # No dialogs offering to install Mono or Gecko, and no
                     # menu entries or icons written into the real home for
                     # the Start-menu shortcuts an installer makes.
                     "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}
        self._server: subprocess.Popen | None = None
        self._relays: dict[int, tuple[int, subprocess.Popen | None]] = {}  # port -> relay port, relay
        self._nat_rules: dict[int, list[str]] = {}  # port -> its iptables rule
        try:
            self._start_server()
            self.run(["wineboot", "--init"], timeout=600)
        except BaseException:
            self.close()
            raise

    def env(self, extra: dict[str, str] | None = None) -> dict[str, str]:
        return {**self._env, **(extra or {})}

    def command(self, program: Path | str, *arguments: str) -> list[str]:
        return ["wine", str(program), *arguments]

    @property
    def server_pid(self) -> int:
        assert self._server is not None
        return self._server.pid

    def close_windows(self, image_name: str) -> bool:
        """Sends WM_CLOSE to the top-level windows of every running program
        of that file name (`taskkill /im`, without /f). False when none runs."""
        done = self.run(["wine", "taskkill", "/im", image_name], check=False)
        return done.returncode == 0

    def kill_programs(self, *image_names: str) -> None:
        """Ends every running program of these file names at once
        (`taskkill /f`); none running is fine."""
        for name in image_names:
            self.run(["wine", "taskkill", "/f", "/im", name], check=False)

    def drive_types(self) -> dict[str, int]:
        """Drive letter (upper case) to its GetDriveTypeW value, as Windows
        programs of this session see them."""
        done = self.run(["wine", "wmic", "logicaldisk", "get", "DeviceID,DriveType"],
                        text=False, timeout=120)
        types = {}
        for line in done.stdout.decode("utf-16").splitlines()[1:]:
            fields = line.split()
            if len(fields) == 2 and fields[0].endswith(":") and fields[1].isdigit():
                types[fields[0][0].upper()] = int(fields[1])
        return types

    @contextlib.contextmanager
    def removable_drive(self, letter: str, folder: Path):
        """Drive `letter`: is `folder`, of type removable, until the block
        ends. Restarts the wineserver on entry and on exit (see above)."""
        letter = letter.lower()
        value = f"{letter}:"
        link = self.prefix / "dosdevices" / value
        if os.path.lexists(link):
            raise WineError(f"drive {letter.upper()}: is already in use")
        self.run(["wine", "reg", "add", DRIVES_KEY, "/v", value, "/t", "REG_SZ",
                  "/d", "floppy", "/f"])
        link.symlink_to(Path(folder).resolve())
        self._restart_server()
        try:
            yield
        finally:
            link.unlink()
            self.run(["wine", "reg", "delete", DRIVES_KEY, "/v", value, "/f"], check=False)
            self._restart_server()

    def restart(self) -> None:
        """Restarts the wineserver, which ends every Windows program of the
        session, as a restart of Windows would. Right after the prefix is
        made, Wine's services (the Task Scheduler, say) failed to start here
        ("Service database locked", or stopped at once) until this."""
        self._restart_server()

    def route_clients(self, port: int, relay_port: int | None = None) -> None:
        """From now on this user's connections to 127.0.0.1:`port` reach it
        through a Windows process of the session, which the service sees as
        a client of its own user; other users' connections go there directly.
        Needs root and a network namespace of the run's own (iptables)."""
        if port in self._nat_rules:
            return
        if shutil.which("iptables") is None:
            raise WineError("routing clients through the relay needs iptables (run scripts/setup.sh)")
        if port not in self._relays:
            self._relays[port] = (relay_port or port + 10000, None)
            self._start_relay(port)
        rule = ["OUTPUT", "-p", "tcp", "-d", "127.0.0.1", "--dport", str(port), "!", "-s", RELAY_FROM,
                "-m", "owner", "--uid-owner", str(os.geteuid()), "-j", "REDIRECT", "--to-ports",
                str(self._relays[port][0])]
        subprocess.run(["iptables", "-t", "nat", "-A", *rule], check=True, capture_output=True)
        self._nat_rules[port] = rule

    def stop_routing(self, port: int) -> None:
        """Connections to `port` go there directly again, as when no
        service listens there: the relay would accept them and then reset
        them, where the caller expects its connection refused."""
        rule = self._nat_rules.pop(port, None)
        if rule is not None:
            subprocess.run(["iptables", "-t", "nat", "-D", *rule], check=False, capture_output=True)

    def close(self) -> None:
        for port in list(self._nat_rules):
            self.stop_routing(port)
        if self._server is not None:
            self._stop_server()
        self._x_server.kill()
        self._x_server.wait()
        remove_server_folder(self.prefix)
        shutil.rmtree(self.folder, ignore_errors=True)

    # --- the wineserver

    def _start_server(self) -> None:
        # In the foreground, so that its process id is known; persistent, so
        # that it does not end between two programs.
        self.prefix.mkdir(exist_ok=True)
        self._server = subprocess.Popen(["wineserver", "--foreground", "--persistent"],
                                        env=self._env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A Wine program started before the socket exists would start a
        # second server of its own.
        # The server works in the folder of its socket (whose place differs
        # between Wine builds).
        socket = Path(f"/proc/{self._server.pid}/cwd/socket")
        deadline = time.monotonic() + 60
        while not socket.exists():
            if self._server.poll() is not None or time.monotonic() > deadline:
                raise WineError("the wineserver did not start")
            time.sleep(0.05)

    def _stop_server(self) -> None:
        # -k ends every Windows process of the prefix and writes the
        # registry to disk.
        self.run(["wineserver", "--kill"], check=False)
        try:
            self._server.wait(60)
        except subprocess.TimeoutExpired:
            self._server.kill()
            self._server.wait()
        self._server = None

    def _restart_server(self) -> None:
        self._stop_server()
        self._start_server()
        # The first program after a start brings up Wine's own services; a
        # harmless one does it here, so that the test's program starts as
        # fast as usual.
        self.run(["wine", "cmd", "/c", "exit"], timeout=120)
        # The stop ended the relays too.
        for port in self._relays:
            self._start_relay(port)

    # --- the client relay

    def helper_program(self, name: str) -> Path:
        """tests/wine/NAME.cpp built for Windows, once per session."""
        program = self.folder / f"{name}.exe"
        if not program.exists():
            subprocess.run(["x86_64-w64-mingw32-g++-posix", "-O2", "-static", "-municode", "-o", str(program),
                            str(HELPERS / f"{name}.cpp"), "-lws2_32"], check=True, capture_output=True, timeout=300)
        return program

    def console_command(self, program: Path | str) -> list[str]:
        """The command that starts `program` on a console of its own
        (tests/wine/console_parent.cpp): write "ctrl-c" or "end-session" and
        a line end to its standard input to send that to `program`. It exits
        with `program`'s status and ends `program` when it is killed."""
        return self.command(self.helper_program("console_parent"), str(program))

    def _start_relay(self, port: int) -> None:
        relay_port, old = self._relays[port]
        if old is not None and old.poll() is None:
            old.kill()
            old.wait()
        announced = self.folder / f"relay-{relay_port}.out"
        with open(announced, "wb") as out:
            relay = subprocess.Popen(self.command(self.helper_program("client_relay"), str(relay_port), str(port)),
                                     env=self._env, stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.STDOUT)
        self._relays[port] = (relay_port, relay)
        deadline = time.monotonic() + 60
        while b"ready" not in announced.read_bytes():
            if relay.poll() is not None or time.monotonic() > deadline:
                raise WineError(f"the client relay did not start: {announced.read_text(errors='replace')}")
            time.sleep(0.05)

    def run(self, command: list[str], *, check: bool = True, text: bool = True,
             timeout: float = 60) -> subprocess.CompletedProcess:
        """Runs a command in the session's environment to its end."""
        # Output through files, not pipes: Wine's own services, started by
        # the first program after a server start, inherit the handles and
        # would keep a pipe open long after the command ended.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            status = subprocess.run(command, env=self._env, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=err, timeout=timeout).returncode
            out.seek(0)
            err.seek(0)
            stdout, stderr = out.read(), err.read()
        if text:
            stdout, stderr = stdout.decode(errors="replace"), stderr.decode(errors="replace")
        if check and status != 0:
            raise WineError(f"{' '.join(command)} ended with {status}: {stderr}")
        return subprocess.CompletedProcess(command, status, stdout, stderr)


_session: WineSession | None = None


def session() -> WineSession:
    """The run's Wine session, made at first use."""
    global _session
    if _session is None:
        _session = WineSession()
        atexit.register(_session.close)
    return _session
