"""The Debian package (scripts/package.sh), checked and then installed for
real: lintian and desktop-file-validate find nothing; after `dpkg -i` the
launcher, run as a fresh user with an empty HOME under a session bus, starts
the service in that user's working folder; another user is told who holds
the port; `gridkey autostart off` leaves systemd's autostart generator no
unit for that user, also across a reinstall; the installed `gridkey demo`
finds the service and its pictures; `dpkg -P` leaves no file behind.

Needs root and a network namespace of its own (the service's port is fixed):
    unshare -n sh -c 'ip link set lo up; python3 -m pytest tests/package/test_deb.py'
The machine is left as it was, also when a test fails: the test users, their
processes and files, and the package are removed at the end."""

from __future__ import annotations

import base64
import grp
import json
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path

import pytest

from package_kit import REPO, built, listening_process, share_key_answer, version, wait_for

BUILD = Path(os.environ.get("GRIDKEY_BUILD", REPO / "build"))
LAUNCHER = "/usr/libexec/gridkey/gridkey-launch"
SERVICE = "/usr/libexec/gridkey/gridkey-service"
GENERATOR = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator"
AUTOSTART_UNIT = "app-gridkey@autostart.service"

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="installs a package and adds users: needs root")


@pytest.fixture(scope="module")
def deb() -> Path:
    found = sorted((BUILD / "package").glob(f"gridkey_{version()}_*.deb"))
    return built(found[-1] if found else BUILD / "package" / f"gridkey_{version()}_amd64.deb",
                 "bash scripts/package.sh")


def run(command: list[str], **options) -> subprocess.CompletedProcess:
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **options)


def package_installed() -> bool:
    status = run(["dpkg-query", "-W", "-f=${Status}", "gridkey"]).stdout
    return status.endswith(" installed")


# --- the package as built


def test_lintian_finds_no_error_or_warning(deb, tmp_path):
    if shutil.which("lintian") is None:
        pytest.fail("lintian is missing: run scripts/setup.sh")
    # lintian leaves a cache file in its temporary folder: this test's own.
    checked = run(["lintian", "--fail-on", "error,warning", "--display-level", ">=warning", str(deb)],
                  env={**os.environ, "TMPDIR": str(tmp_path)})
    assert checked.returncode == 0, checked.stdout + checked.stderr


def test_fields_files_and_desktop_entries(deb, tmp_path):
    fields = run(["dpkg-deb", "-f", str(deb)]).stdout
    control = dict(line.split(": ", 1) for line in fields.splitlines() if ": " in line and not line[0].isspace())
    assert control["Version"] == version()
    # From dpkg-shlibdeps: the service's libraries and the tray module's.
    for library in ("libssl3", "libre2-9", "libgmp10", "libayatana-appindicator3-1", "libgtk-3-0"):
        assert library in control["Depends"], control["Depends"]
    assert control["Recommends"].startswith("gnome-shell-extension-appindicator")
    conffiles = run(["dpkg-deb", "-I", str(deb), "conffiles"])
    assert conffiles.stdout.split() == ["/etc/xdg/autostart/gridkey.desktop"]

    root = tmp_path / "root"
    assert run(["dpkg-deb", "-x", str(deb), str(root)]).returncode == 0
    for path in ("usr/bin/gridkey", SERVICE[1:], LAUNCHER[1:], "usr/libexec/gridkey/libgridkey_tray.so",
                 "usr/share/gridkey/icon.ico", "usr/share/icons/hicolor/256x256/apps/gridkey.png",
                 "usr/share/icons/hicolor/16x16/apps/gridkey.png", "usr/share/doc/gridkey/copyright",
                 "usr/share/doc/gridkey/changelog.gz", "usr/share/man/man1/gridkey.1.gz"):
        assert (root / path).is_file(), path
    assert (root / "usr/share/gridkey/icon.ico").read_bytes() == (REPO / "resources/icon.ico").read_bytes()
    for package in ("gridkey-chromium.zip", "gridkey-firefox.xpi"):
        assert (root / "usr/share/gridkey" / package).stat().st_size > 0, package

    entries = [root / "etc/xdg/autostart/gridkey.desktop", root / "usr/share/applications/gridkey.desktop"]
    validated = run(["desktop-file-validate", *map(str, entries)])
    assert validated.returncode == 0 and "error" not in validated.stdout and "warning" not in validated.stdout, \
        validated.stdout
    for entry in entries:
        text = entry.read_text()
        assert f"Exec={LAUNCHER}" in text and f"TryExec={LAUNCHER}" in text


# --- installed


class User:
    """A throwaway account with an empty home folder."""

    def __init__(self, name: str, base: Path):
        self.name = name
        self.home = base / name
        subprocess.run(["useradd", "--no-create-home", "--home-dir", str(self.home), "--shell", "/usr/sbin/nologin",
                        "--user-group", name], check=True, capture_output=True)
        self.home.mkdir(mode=0o700)
        entry = pwd.getpwnam(name)
        self.uid = entry.pw_uid
        os.chown(self.home, entry.pw_uid, entry.pw_gid)

    def env(self) -> list[str]:
        # A login's environment, no more: no display, no XDG_* of ours.
        return ["env", "-i", f"HOME={self.home}", f"USER={self.name}", f"LOGNAME={self.name}",
                "PATH=/usr/local/bin:/usr/bin:/bin"]

    def command(self, *command: str) -> list[str]:
        return ["runuser", "-u", self.name, "--", *self.env(), *command]

    def run(self, *command: str) -> subprocess.CompletedProcess:
        return run(self.command(*command))

    def start_session(self, *command: str) -> subprocess.Popen:
        """`command` under a session bus of its own, as a login starts it;
        its output goes to a file in the home folder's parent."""
        log = open(self.home.parent / f"session-{self.name}.log", "wb")
        with log:
            return subprocess.Popen(self.command("dbus-run-session", "--", *command), stdin=subprocess.DEVNULL,
                                    stdout=log, stderr=subprocess.STDOUT)

    def processes(self) -> list[int]:
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.stat(f"/proc/{pid}").st_uid == self.uid:
                    found.append(int(pid))
            except OSError:
                pass
        return found

    def remove(self) -> None:
        for pid in self.processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        subprocess.run(["userdel", self.name], capture_output=True)
        try:
            grp.getgrnam(self.name)
            subprocess.run(["groupdel", self.name], capture_output=True)
        except KeyError:
            pass


@pytest.fixture(scope="module")
def machine(deb):
    """The package installed, and two throwaway users; all gone afterwards."""
    if package_installed():
        pytest.fail("gridkey is already installed on this machine: the package test would replace it")
    base = Path(tempfile.mkdtemp(prefix="gridkey-package-"))
    base.chmod(0o755)
    users = []
    try:
        tag = f"{os.getpid() % 100000}"
        users = [User(f"gkpkg{tag}a", base), User(f"gkpkg{tag}b", base)]
        installed = run(["dpkg", "-i", str(deb)])
        assert installed.returncode == 0, installed.stdout + installed.stderr
        yield {"deb": deb, "first": users[0], "second": users[1]}
    finally:
        for user in users:
            user.remove()
        # Also a package removed but not purged, which dpkg still knows.
        if run(["dpkg-query", "-W", "gridkey"]).returncode == 0:
            run(["dpkg", "--purge", "gridkey"])
        shutil.rmtree(base, ignore_errors=True)


def generated_units(user: User) -> list[str]:
    """The units systemd's autostart generator makes for `user`'s session."""
    out = user.home.parent / f"units-{user.name}"
    if out.exists():
        shutil.rmtree(out)
    out.mkdir()
    os.chown(out, user.uid, -1)
    done = user.run(GENERATOR, str(out), str(out), str(out))
    assert done.returncode == 0, done.stderr
    return sorted(path.name for path in out.glob("*.service"))


def test_launcher_starts_the_service_in_the_users_own_folder(machine):
    user = machine["first"]
    assert share_key_answer() is None, "something already serves 127.0.0.1:7705 in this namespace"
    assert run(["gridkey", "--version"]).stdout == f"gridkey {version()}\n"
    session = user.start_session(LAUNCHER)
    machine["session"] = session
    key = wait_for(share_key_answer, 30, "the service's /share_key")
    assert key.startswith(b"-----BEGIN PUBLIC KEY-----")

    service = listening_process()
    folder = user.home / ".local/state/gridkey"
    assert os.readlink(f"/proc/{service}/exe") == SERVICE
    assert os.readlink(f"/proc/{service}/cwd") == str(folder)
    assert os.stat(f"/proc/{service}").st_uid == user.uid
    assert folder.stat().st_mode & 0o777 == 0o700
    assert (folder / "icon.ico").read_bytes() == Path("/usr/share/gridkey/icon.ico").read_bytes()
    # The extension's side, from a process of the same user.
    answered = user.run("gridkey", "call", "login_check")
    assert (answered.returncode, answered.stdout) == (0, "false\n"), answered.stderr

    again = user.run(LAUNCHER)
    assert again.returncode == 0, again.stderr
    assert "not starting a second one: gridkey is running for you" in again.stderr, again.stderr
    assert listening_process() == service


def test_another_user_is_told_who_holds_the_port(machine):
    first, second = machine["first"], machine["second"]
    assert listening_process() is not None, "needs the service of the test before"
    refused = second.run(LAUNCHER)
    assert refused.returncode == 1
    assert first.name in refused.stderr and "refused" in refused.stderr, refused.stderr
    assert not (second.home / ".local").exists(), "a refused start wrote nothing"

    status = second.run("gridkey", "autostart", "status")
    assert status.returncode == 0, status.stderr
    service_line = status.stdout.splitlines()[1]
    assert first.name in service_line and "refused" in service_line, status.stdout
    own = first.run("gridkey", "autostart", "status")
    assert own.stdout.splitlines()[1].startswith("service: gridkey is running for you"), own.stdout


def test_autostart_off_leaves_no_unit_and_outlasts_a_reinstall(machine):
    user = machine["first"]
    assert generated_units(user) == [AUTOSTART_UNIT]
    status = user.run("gridkey", "autostart", "status")
    assert status.stdout.startswith("start at login: on (/etc/xdg/autostart/gridkey.desktop)"), status.stdout

    off = user.run("gridkey", "autostart", "off")
    assert off.returncode == 0, off.stderr
    own_entry = user.home / ".config/autostart/gridkey.desktop"
    assert "Hidden=true" in own_entry.read_text().splitlines()
    assert os.stat(own_entry).st_uid == user.uid
    assert generated_units(user) == []
    assert user.run("gridkey", "autostart", "status").stdout.startswith("start at login: off")

    # An upgrade (here the same version again) keeps the person's choice.
    reinstalled = run(["dpkg", "-i", str(machine["deb"])])
    assert reinstalled.returncode == 0, reinstalled.stderr
    assert generated_units(user) == []

    on = user.run("gridkey", "autostart", "on")
    assert on.returncode == 0, on.stderr
    assert not own_entry.exists()
    assert generated_units(user) == [AUTOSTART_UNIT]
    # The other user never chose anything.
    assert generated_units(machine["second"]) == [AUTOSTART_UNIT]


def stop_the_service(machine) -> None:
    service = listening_process()
    if service is not None:
        os.kill(service, signal.SIGTERM)
        wait_for(lambda: listening_process() is None, 30, "the service to stop")
    if "session" in machine:
        assert machine["session"].wait(30) == 0


def test_installed_demo_finds_the_service_and_its_pictures(machine):
    stop_the_service(machine)
    user = machine["second"]
    # From the home folder, so that nothing of the checkout is found instead.
    demo = run(user.command("gridkey", "demo", str(user.home / "demo"), "--no-serve"), cwd=user.home)
    assert demo.returncode == 0, demo.stdout + demo.stderr
    assert f"Started gridkey-service in {user.home / 'demo' / 'service'}" in demo.stdout, demo.stdout
    assert "The walk-through is complete." in demo.stdout, demo.stdout
    matrix = next((user.home / "demo" / "store" / "accounts").glob("*/dat/settings/8matrix.json"))
    pictures = sorted(Path("/usr/share/gridkey/demo-pictures").iterdir())
    assert json.loads(matrix.read_text())["base64Grid"][0] == base64.b64encode(pictures[0].read_bytes()).decode()


def test_purge_leaves_no_file_behind(machine):
    stop_the_service(machine)
    files = [Path(line) for line in run(["dpkg-query", "-L", "gridkey"]).stdout.splitlines() if line.startswith("/")]
    assert Path("/etc/xdg/autostart/gridkey.desktop") in files

    purged = run(["dpkg", "--purge", "gridkey"])
    assert purged.returncode == 0, purged.stderr
    left = [path for path in files if path.exists() and not path.is_dir()]
    assert left == []
    for folder in ("/usr/libexec/gridkey", "/usr/share/gridkey", "/usr/share/doc/gridkey"):
        assert not Path(folder).exists(), folder
    assert not package_installed()
