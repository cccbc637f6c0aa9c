"""The Windows service's Win32 tray under Wine on a private X server: the
icon shows, a click opens the menu, Escape closes it, "Quit" ends the
service with status 0; without icon.ico the service serves on without a
tray.

One Wine prefix serves the whole module; building it takes a while."""

from __future__ import annotations

import shutil
import subprocess
from pathlib import Path

import pytest

from desktop_kit import (ICON, Display, below_tray_strip, in_tray_strip, require,
                         shows_our_icon, start_tray_host, wait_for, windows_service, StartedProgram)
from wine_kit import remove_server_folder  # tests/ is on the path through desktop_kit

PROGRAM_CLASS = "gridkey-service.exe"
WINE_TRAY_CLASS = "explorer.exe"  # Wine's own process docks the icons


@pytest.fixture(scope="module")
def service_exe() -> Path:
    return windows_service()


@pytest.fixture(scope="module")
def wine_desktop(tmp_path_factory):
    """(display, environment) with a tray host and an initialised Wine prefix."""
    require("wine", "wineboot", "wineserver", "Xvfb", "trayer", "xdotool", "import")
    display = Display()
    host = start_tray_host(display)
    prefix = tmp_path_factory.mktemp("wineprefix")
    env = {**display.env(), "WINEPREFIX": str(prefix), "WINEDEBUG": "-all",
           "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}
    subprocess.run(["wineboot", "-i"], env=env, capture_output=True, timeout=300)
    yield display, env
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True, timeout=60)
    remove_server_folder(prefix)
    host.kill()
    host.wait()
    display.kill()


@pytest.fixture
def run_program(service_exe, wine_desktop, tmp_path):
    started = []

    def run(with_icon: bool = True) -> StartedProgram:
        # An icon left by the previous program must not be taken for this one's.
        display = wine_desktop[0]
        wait_for(lambda: not any(shows_our_icon(display.pixels(window)) for window, _ in
                                 in_tray_strip(display, display.visible_windows_of_class(WINE_TRAY_CLASS))),
                 30, "the previous icon to go", 0.3)
        cwd = tmp_path / "cwd"
        cwd.mkdir(exist_ok=True)
        if with_icon:
            shutil.copy(ICON, cwd / "icon.ico")
        program = StartedProgram(["wine", str(service_exe)], cwd, wine_desktop[1])
        started.append(program)
        return program

    yield run
    for program in started:
        program.close()


def wait_for_icon(display: Display):
    def shown():
        for window, geometry in in_tray_strip(display, display.visible_windows_of_class(WINE_TRAY_CLASS)):
            if shows_our_icon(display.pixels(window)):
                return geometry
        return None
    return wait_for(shown, 60, "the tray icon under Wine", 0.3)


def menu_windows(display: Display):
    return below_tray_strip(display, display.visible_windows_of_class(PROGRAM_CLASS))


def open_menu(display: Display, button: int):
    x, y, width, height = wait_for_icon(display)
    display.click(x + width // 2, y + height // 2, button)
    return wait_for(lambda: menu_windows(display), 20, "the tray menu under Wine")[0][1]


@pytest.mark.parametrize("button", [1, 3], ids=["left", "right"])
def test_icon_menu_escape_and_quit(wine_desktop, run_program, button):
    display, _ = wine_desktop
    program = run_program()

    open_menu(display, button)
    display.key("Escape")
    wait_for(lambda: not menu_windows(display), 20, "the menu to close")
    assert program.process.poll() is None

    x, y, width, height = open_menu(display, button)
    display.click(x + width // 2, y + height // 2, 1)
    assert program.process.wait(30) == 0


# The executable's folder holds an icon.ico too: the service must not take that one.
def test_without_icon_file_the_tray_ends_and_the_service_runs_on(wine_desktop, run_program):
    program = run_program(with_icon=False)
    wait_for(lambda: "tray: " in program.stderr_text(), 60, "the tray thread's last line", 0.3)
    assert program.stderr_text().splitlines()[-1] == "tray: cannot load the tray icon from icon.ico"
    assert program.process.poll() is None
