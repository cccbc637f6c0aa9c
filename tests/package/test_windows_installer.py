"""The Windows installer (scripts/package-windows.sh) under Wine, in a fresh
prefix: a silent install puts the programs, the Start-menu entries, the
uninstall entry and the logon task in place; the launcher, run as the task
runs it, starts the service in the person's own folder; the person's
`gridkey autostart off` and an install with /NOAUTOSTART both outlast an
upgrade; /D= installs into a folder of choice; a silent uninstall leaves
nothing but the person's folder with path.txt.

What Wine cannot show: the logon trigger firing, the elevation prompt, and
the task's trigger and principal in the Task Scheduler's own copy (Wine 8
keeps only its settings); the registered XML, kept in the install folder,
is checked instead. docs/install.md says how to check the rest on Windows.

Run it in a network namespace of its own (the service's port is fixed)."""

from __future__ import annotations

import os
import subprocess
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

from package_kit import REPO, built, share_key_answer, version, wait_for

import wine_kit  # package_kit puts tests/ on the path

BUILD = Path(os.environ.get("GRIDKEY_WINDOWS_BUILD", REPO / "build-windows"))
DEFAULT_FOLDER = r"C:\Program Files\gridkey"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\gridkey"
TASK_NS = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
PROGRAMS = ("gridkey-service.exe", "gridkey.exe", "gridkey-launch.exe", "icon.ico")


@pytest.fixture(scope="module")
def installer() -> Path:
    return built(BUILD / f"gridkey-setup-{version()}.exe", "bash scripts/package-windows.sh")


@pytest.fixture(scope="module")
def wine():
    if wine_kit.missing_tools():
        pytest.fail(f"the installer test needs {', '.join(wine_kit.missing_tools())} (run scripts/setup.sh)")
    session = wine_kit.session()
    # Windows always runs its Task Scheduler; Wine starts it on request.
    session.restart()
    session.run(["wine", "net", "start", "schedule"], timeout=120)
    return session


def unix_path(wine, windows_path: str) -> Path:
    return Path(wine.run(["winepath", "-u", windows_path]).stdout.strip())


def environment_value(wine, name: str) -> str:
    return wine.run(["wine", "cmd", "/c", "echo", f"%{name}%"]).stdout.strip()


def install(wine, installer: Path, *options: str) -> None:
    done = wine.run(["wine", str(installer), "/S", *options], check=False, timeout=300)
    assert done.returncode == 0, done.stderr


def uninstall(wine, folder: str) -> None:
    """The uninstaller runs on from a copy of itself: wait for its work."""
    done = wine.run(["wine", f"{folder}\\uninstall.exe", "/S"], check=False, timeout=300)
    assert done.returncode == 0, done.stderr
    wait_for(lambda: not registry_values(wine, UNINSTALL_KEY) and not unix_path(wine, folder).exists(), 120,
             "the uninstaller to finish", 0.5)


def registry_values(wine, key: str) -> dict[str, str]:
    """Name -> value text of a registry key; empty when it is missing."""
    done = wine.run(["wine", "reg", "query", key], check=False)
    values = {}
    for line in done.stdout.splitlines():
        fields = line.strip().split(None, 2)
        if len(fields) == 3 and fields[1].startswith("REG_"):
            values[fields[0]] = fields[2]
    return values


def gridkey(wine, folder: str, *arguments: str) -> subprocess.CompletedProcess:
    return wine.run(["wine", f"{folder}\\gridkey.exe", *arguments], check=False)


def task_file(wine) -> Path:
    return wine.prefix / "drive_c" / "windows" / "system32" / "tasks" / "gridkey"


def registered_task(wine, folder: str) -> ElementTree.Element:
    """The task XML the installer handed to schtasks (UTF-16, as it says)."""
    return ElementTree.fromstring((unix_path(wine, folder) / "logon-task.xml").read_bytes().decode("utf-16"))


def run_as_the_task(wine, folder: str) -> subprocess.CompletedProcess:
    """Runs the task's action as the Task Scheduler would at logon: its
    command and arguments, in its working directory, variables expanded."""
    exec_action = registered_task(wine, folder).find("t:Actions/t:Exec", TASK_NS)
    working = exec_action.findtext("t:WorkingDirectory", namespaces=TASK_NS)
    working = working.replace("%LOCALAPPDATA%", environment_value(wine, "LOCALAPPDATA"))
    command = exec_action.findtext("t:Command", namespaces=TASK_NS)
    arguments = exec_action.findtext("t:Arguments", namespaces=TASK_NS).split()
    # Output through a file: the service the launcher starts inherits it.
    with tempfile.TemporaryFile() as output:
        done = subprocess.run(wine.command(command, *arguments), env=wine.env(), cwd=unix_path(wine, working),
                              stdin=subprocess.DEVNULL, stdout=output, stderr=output, timeout=120)
        output.seek(0)
        return subprocess.CompletedProcess(done.args, done.returncode, "", output.read().decode(errors="replace"))


def service_processes(wine) -> list[int]:
    """Wine processes of the Windows service in this test's prefix, seen from
    Linux (another run's services on the machine do not count)."""
    own_prefix = f"WINEPREFIX={wine.prefix}".encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if (b"gridkey-service.exe" in Path(f"/proc/{pid}/cmdline").read_bytes()
                    and own_prefix in Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")):
                found.append(int(pid))
        except OSError:
            pass
    return found


def stop_service(wine) -> None:
    wine.close_windows("gridkey-service.exe")
    wait_for(lambda: share_key_answer() is None and not service_processes(wine), 60, "the service to stop", 0.3)


def working_folder(wine) -> Path:
    return unix_path(wine, environment_value(wine, "LOCALAPPDATA") + "\\gridkey")


def test_silent_install_puts_everything_in_place(wine, installer):
    install(wine, installer)
    folder = unix_path(wine, DEFAULT_FOLDER)
    for program in PROGRAMS:
        assert (folder / program).is_file(), program
    assert (folder / "uninstall.exe").is_file()
    picture = "demo-pictures/01-red-heart.png"
    assert (folder / picture).read_bytes() == (REPO / "resources" / picture).read_bytes()
    # The notices of the libraries linked into the programs.
    for notice in ("README.txt", "openssl.txt", "re2.txt", "gmp.txt", "Apache-2.0.txt", "LGPL-3.txt"):
        assert (folder / "licenses" / notice).stat().st_size > 0, notice
    menu = unix_path(wine, environment_value(wine, "ProgramData")) / "Microsoft/Windows/Start Menu/Programs/gridkey"
    assert sorted(path.name for path in menu.iterdir()) == ["Uninstall gridkey.lnk", "gridkey.lnk"]

    entry = registry_values(wine, UNINSTALL_KEY)
    assert entry["DisplayName"] == "gridkey"
    assert entry["DisplayVersion"] == version()
    assert entry["Publisher"] == "the gridkey developers"
    assert entry["DisplayIcon"] == DEFAULT_FOLDER + r"\gridkey-service.exe,0"
    assert entry["UninstallString"] == f'"{DEFAULT_FOLDER}\\uninstall.exe"'
    # Kilobytes, as Windows shows them: the three programs are several MiB.
    assert int(entry["EstimatedSize"], 16) * 1024 >= sum((folder / p).stat().st_size for p in PROGRAMS)

    # The Task Scheduler's copy, with what Wine keeps of it.
    kept = ElementTree.fromstring(task_file(wine).read_bytes().decode("utf-8-sig").split("-->", 1)[1])
    for setting, value in (("ExecutionTimeLimit", "PT0S"), ("DisallowStartIfOnBatteries", "false"),
                           ("StopIfGoingOnBatteries", "false"), ("Enabled", "true")):
        assert kept.findtext(f"t:Settings/t:{setting}", namespaces=TASK_NS) == value, setting
    task = registered_task(wine, DEFAULT_FOLDER)
    assert task.findtext("t:Triggers/t:LogonTrigger/t:Enabled", namespaces=TASK_NS) == "true"
    assert task.find("t:Triggers/t:LogonTrigger/t:UserId", TASK_NS) is None, "every person's logon"
    principal = task.find("t:Principals/t:Principal", TASK_NS)
    assert principal.findtext("t:RunLevel", namespaces=TASK_NS) == "HighestAvailable"
    assert principal.findtext("t:GroupId", namespaces=TASK_NS) == "S-1-5-32-545"
    for setting, value in (("ExecutionTimeLimit", "PT0S"), ("DisallowStartIfOnBatteries", "false"),
                           ("StopIfGoingOnBatteries", "false")):
        assert task.findtext(f"t:Settings/t:{setting}", namespaces=TASK_NS) == value, setting
    exec_action = task.find("t:Actions/t:Exec", TASK_NS)
    assert exec_action.findtext("t:Command", namespaces=TASK_NS) == DEFAULT_FOLDER + r"\gridkey-launch.exe"
    assert exec_action.findtext("t:WorkingDirectory", namespaces=TASK_NS) == "%LOCALAPPDATA%"


def test_the_task_starts_the_service_in_the_persons_folder(wine):
    assert share_key_answer() is None, "something already serves 127.0.0.1:7705 in this namespace"
    started = run_as_the_task(wine, DEFAULT_FOLDER)
    assert started.returncode == 0, started.stderr
    key = wait_for(share_key_answer, 60, "the service's /share_key")
    assert key.startswith(b"-----BEGIN PUBLIC KEY-----")
    assert service_processes(wine), "the service is seen as this prefix's"
    folder = working_folder(wine)
    assert (folder / "icon.ico").read_bytes() == (REPO / "resources" / "icon.ico").read_bytes()

    status = gridkey(wine, DEFAULT_FOLDER, "autostart", "status")
    assert status.returncode == 0, status.stderr
    lines = status.stdout.splitlines()
    assert lines[0] == 'start at login: on (the scheduled task "gridkey")'
    # Wine names no owner of a listening socket: the status can only say
    # that the port is taken (Windows names the person and the process).
    assert lines[1].startswith("service: 127.0.0.1:7705 is taken"), status.stdout
    # What the sync service would have made it write; the uninstall keeps it.
    (folder / "path.txt").write_text(r"D:\gridkey-store")
    stop_service(wine)


def test_the_persons_choice_outlasts_an_upgrade(wine, installer):
    off = gridkey(wine, DEFAULT_FOLDER, "autostart", "off")
    assert off.returncode == 0, off.stderr
    assert off.stdout.startswith("start at login: off")
    install(wine, installer)  # the upgrade
    assert gridkey(wine, DEFAULT_FOLDER, "autostart", "status").stdout.startswith("start at login: off")
    assert task_file(wine).exists(), "the task stays for everyone else"

    started = run_as_the_task(wine, DEFAULT_FOLDER)
    assert started.returncode == 0, started.stderr
    # The launcher has ended: a service it started would exist by now.
    assert service_processes(wine) == []
    assert share_key_answer() is None

    on = gridkey(wine, DEFAULT_FOLDER, "autostart", "on")
    assert (on.returncode, on.stdout) == (0, 'start at login: on (the scheduled task "gridkey")\n'), on.stderr


def test_silent_uninstall_leaves_only_the_persons_folder(wine):
    uninstall(wine, DEFAULT_FOLDER)
    assert not task_file(wine).exists()
    menu = unix_path(wine, environment_value(wine, "ProgramData")) / "Microsoft/Windows/Start Menu/Programs/gridkey"
    assert not menu.exists()
    assert registry_values(wine, r"HKLM\Software\gridkey") == {}
    assert (working_folder(wine) / "path.txt").read_text() == r"D:\gridkey-store"


def test_noautostart_is_kept_by_later_upgrades(wine, installer):
    install(wine, installer, "/NOAUTOSTART")
    assert not task_file(wine).exists()
    assert not (unix_path(wine, DEFAULT_FOLDER) / "logon-task.xml").exists()
    install(wine, installer)
    assert not task_file(wine).exists()
    status = gridkey(wine, DEFAULT_FOLDER, "autostart", "status")
    assert status.stdout.startswith("start at login: not set up"), status.stdout
    # The person's own switch cannot stand in for the missing task.
    assert gridkey(wine, DEFAULT_FOLDER, "autostart", "on").returncode == 1
    uninstall(wine, DEFAULT_FOLDER)


def test_install_folder_of_choice(wine, installer):
    # "&" must be escaped in the task's XML. (NSIS wants /D= unquoted, so
    # the folder has no space: Wine would quote the argument.)
    folder = r"C:\R&D\gridkey"
    install(wine, installer, f"/D={folder}")
    for program in PROGRAMS:
        assert (unix_path(wine, folder) / program).is_file(), program
    assert not unix_path(wine, DEFAULT_FOLDER).exists()
    command = registered_task(wine, folder).findtext("t:Actions/t:Exec/t:Command", namespaces=TASK_NS)
    assert command == folder + r"\gridkey-launch.exe"
    assert task_file(wine).exists()
    assert registry_values(wine, UNINSTALL_KEY)["InstallLocation"] == folder
    uninstall(wine, folder)
    assert not task_file(wine).exists()
