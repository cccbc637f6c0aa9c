"""The tray on a real X server: trayer hosts the XEmbed icon, xdotool clicks,
screenshots check what is shown; gridkey-service serves on throughout."""

from __future__ import annotations

import os
import shutil
import socket
import struct
import threading
import time

import pytest

from desktop_kit import (SERVICE_BINARY, SYNC_PORT, choose_only_entry, near, open_menu, popup_windows,
                         share_key_answers, shows_our_icon, tray_windows, wait_for,
                         wait_for_icon, wait_until_port_free)


@pytest.fixture
def desktop_service(display, tray_host, start_service, tmp_path):
    return start_service(tmp_path / "cwd", display.env())


@pytest.mark.parametrize("button", [1, 3], ids=["left", "right"])
@pytest.mark.parametrize("dismiss", ["Escape", "click elsewhere"])
def test_menu_opens_on_either_button_and_dismissing_it_changes_nothing(
        display, desktop_service, button, dismiss):
    service = desktop_service
    _, (icon_x, icon_y, icon_width, icon_height) = wait_for_icon(display, service)
    x, y, width, height = open_menu(display, service, button)
    # At the icon: just below the tray strip, across the icon's middle.
    assert icon_y + icon_height <= y <= icon_y + icon_height + 16
    assert x <= icon_x + icon_width // 2 <= x + width

    if dismiss == "Escape":
        display.key("Escape")
    else:
        display.click(200, 400, 1)
    wait_for(lambda: not popup_windows(display, service.pid), 10, "the menu to close")

    assert service.process.poll() is None
    assert share_key_answers()
    # The icon is still there and still opens its menu.
    open_menu(display, service, button)
    assert service.tray_lines() == []


@pytest.mark.parametrize("button", [1, 3], ids=["left", "right"])
def test_quit_ends_the_service_with_status_0(display, desktop_service, button):
    service = desktop_service
    assert share_key_answers()
    choose_only_entry(display, open_menu(display, service, button))
    assert service.wait_exit() == 0


@pytest.mark.parametrize("ending", ["Quit", "SIGTERM"])
def test_the_converted_icon_goes_with_the_service(display, tray_host, start_service, tmp_path, ending):
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    service = start_service(tmp_path / "cwd", {**display.env(), "XDG_RUNTIME_DIR": str(runtime)})
    wait_for_icon(display, service)
    assert [path.name for path in runtime.glob("gridkey-tray-*/*")] == ["gridkey-tray.png"]

    if ending == "Quit":
        choose_only_entry(display, open_menu(display, service, 1))
    else:
        service.process.terminate()
    assert service.wait_exit() == 0
    assert list(runtime.glob("gridkey-tray-*")) == []


def test_quit_ends_the_service_while_a_request_is_in_progress(display, desktop_service):
    """A `sync` request waits on a sync service that accepts and never
    answers; "Quit" must not wait for it."""
    from protocol import Client

    service = desktop_service
    client = Client()
    wait_until_port_free(SYNC_PORT)
    silent_sync = socket.create_server(("127.0.0.1", SYNC_PORT))
    answers = []
    caller = threading.Thread(target=lambda: answers.append(client.call("sync")), daemon=True)
    try:
        caller.start()
        silent_sync.settimeout(20)
        held, _ = silent_sync.accept()  # the service is now inside the request
        with held:
            choose_only_entry(display, open_menu(display, service, 1))
            assert service.wait_exit() == 0
            caller.join(20)
    finally:
        silent_sync.close()
    assert answers == [None]  # cut off: no answer at all


def solid_icon(size: int, rgb: tuple[int, int, int]) -> bytes:
    """A one-image .ico file of one opaque colour."""
    r, g, b = rgb
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    image = header + bytes((b, g, r, 255)) * (size * size) + bytes(((size + 31) // 32) * 4 * size)
    return (struct.pack("<HHH", 0, 1, 1) +
            struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 22) + image)


def test_icon_image_comes_from_icon_ico_in_the_working_folder(
        display, tray_host, start_service, tmp_path):
    magenta = (255, 0, 255)
    cwd = tmp_path / "cwd"
    cwd.mkdir()
    (cwd / "icon.ico").write_bytes(solid_icon(48, magenta))
    service = start_service(cwd, display.env(), with_icon=False)

    def magenta_icon():
        for window, geometry in tray_windows(display, service.pid):
            pixels = display.pixels(window)
            if sum(1 for p in pixels if near(p, magenta)) >= 100:
                return pixels, geometry
        return None
    pixels, (x, y, width, height) = wait_for(magenta_icon, 20, "the magenta icon")
    assert not shows_our_icon(pixels)

    # Hovering shows no tooltip: no window of the service appears.
    display.run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2))
    time.sleep(1.5)
    assert popup_windows(display, service.pid) == []


def test_service_serves_without_icon_file(display, tray_host, start_service, tmp_path):
    service = start_service(tmp_path / "cwd", display.env(), with_icon=False)
    assert share_key_answers()
    wait_for(service.tray_lines, 10, "the tray thread's last line")
    assert service.tray_lines() == ["tray: cannot load the tray icon from icon.ico"]
    # The icon added before the image failed has been taken away again.
    wait_for(lambda: not tray_windows(display, service.pid), 10, "the empty icon to go")
    assert service.process.poll() is None and share_key_answers()


DESKTOP_LIBRARIES = {"libgridkey_tray.so", "libgtk-3.so", "libX11.so", "libayatana-appindicator3.so"}


def desktop_libraries_mapped(service) -> set[str]:
    """Which of the desktop libraries the service has mapped (names without versions)."""
    return {stem for stem in DESKTOP_LIBRARIES for name in service.mapped_files() if name.startswith(stem)}


def test_service_serves_without_display_and_maps_no_desktop_library(start_service, tmp_path):
    env = {name: value for name, value in os.environ.items()
           if name not in ("DISPLAY", "WAYLAND_DISPLAY")}
    service = start_service(tmp_path / "cwd", env)
    assert share_key_answers()
    wait_for(service.tray_lines, 10, "the tray thread's last line")
    assert service.tray_lines() == ["tray: no display to show the tray icon on"]
    assert service.process.poll() is None
    assert desktop_libraries_mapped(service) == set()


def test_tray_module_is_loaded_once_a_display_is_there(display, tray_host, start_service, tmp_path):
    service = start_service(tmp_path / "cwd", display.env())
    wait_for_icon(display, service)
    assert desktop_libraries_mapped(service) == DESKTOP_LIBRARIES


def test_service_serves_without_its_tray_module(display, tray_host, start_service, tmp_path):
    """An executable copied away from its build folder finds no module beside it."""
    alone = tmp_path / "bin" / "gridkey-service"
    alone.parent.mkdir()
    shutil.copy2(SERVICE_BINARY, alone)
    service = start_service(tmp_path / "cwd", display.env(), binary=alone)
    assert share_key_answers()
    wait_for(service.tray_lines, 10, "the tray thread's last line")
    [line] = service.tray_lines()
    assert line.startswith("tray: cannot load the tray module: ") and "libgridkey_tray.so" in line
    assert not tray_windows(display, service.pid)
    assert service.process.poll() is None and share_key_answers()


def test_service_outlives_its_x_server(display, tray_host, start_service, tmp_path):
    service = start_service(tmp_path / "cwd", display.env())
    wait_for_icon(display, service)
    display.kill()
    wait_for(service.tray_lines, 10, "the tray thread's last line")
    assert service.tray_lines() == ["tray: the display has gone"]
    assert service.process.poll() is None
    assert share_key_answers()
