"""The Wine harness of tests/wine_kit.py, proven with the Windows service, a
GUI-subsystem program: its standard error reaches a redirected file (a held
port ends a second service with 1 and "Error: ..."), WM_CLOSE reaches its
hidden top-level window and ends it with status 0, and a removable drive
comes and goes."""

from __future__ import annotations

import shutil
import sys
import time
from pathlib import Path

import pytest

from desktop_kit import ICON, REPO, StartedProgram, port_answers, require, wait_for, windows_service

sys.path.insert(0, str(REPO / "tests"))
import wine_kit  # noqa: E402

@pytest.fixture(scope="module")
def gui_program() -> Path:
    return windows_service()


@pytest.fixture(scope="module")
def wine() -> wine_kit.WineSession:
    require(*wine_kit.TOOLS)
    return wine_kit.session()


@pytest.fixture
def start(wine, gui_program, tmp_path):
    started: list[StartedProgram] = []

    def run(with_icon: bool) -> StartedProgram:
        cwd = tmp_path / f"cwd{len(started)}"
        cwd.mkdir()
        if with_icon:
            shutil.copy(ICON, cwd / "icon.ico")
        program = StartedProgram(wine.command(gui_program), cwd, wine.env())
        started.append(program)
        return program

    yield run
    for program in started:
        program.close()


def test_a_held_port_ends_the_second_service_with_1_and_says_why_on_redirected_standard_error(start):
    first = start(with_icon=True)
    wait_for(lambda: port_answers(7705), 60, "the first service to listen", 0.3)
    second = start(with_icon=True)
    assert second.process.wait(60) == 1
    assert second.stderr_lines()[-1].startswith("Error: ")
    assert first.process.poll() is None


def test_close_windows_sends_wm_close_to_the_hidden_window(wine, gui_program, start):
    assert not wine.close_windows(gui_program.name)  # nothing of that name runs yet

    program = start(with_icon=True)

    # The window exists some time after the start: ask until the service
    # has ended.
    def closed():
        wine.close_windows(gui_program.name)
        time.sleep(0.5)
        return program.process.poll() is not None
    wait_for(closed, 60, "WM_CLOSE to end the service", 0)
    assert program.process.wait(30) == 0


def test_removable_drive_comes_and_goes(wine, tmp_path):
    stick = tmp_path / "stick"
    stick.mkdir()
    (stick / "key.json").write_text('{"key": "k"}')

    with wine.removable_drive("e", stick):
        assert wine.drive_types()["E"] == wine_kit.DRIVE_REMOVABLE
        shown = wine.run(wine.command("cmd", "/c", "type", r"E:\key.json"))
        assert shown.stdout.strip() == '{"key": "k"}'

    types = wine.drive_types()
    assert "E" not in types
    assert types["C"] != wine_kit.DRIVE_REMOVABLE
