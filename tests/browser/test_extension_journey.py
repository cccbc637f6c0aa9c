"""A person's way through the gridkey extension, in each browser, from the
packaged extension and through its popup and options page: the service is
down, then up without a store; sync finds the store; the account is chosen;
the named cells are picked (a wrong pick is "incorrect"); signed in, the
popup lists the logins of a loopback login page and fills them, so that the
page's own script sees the values; copy puts the password on the clipboard
for 30 seconds; a newer site list is followed and an older one signs out;
after the service restarts (a new key) the extension signs in and fills
again without being reloaded; sign out; idle sign-out.

The Chromium journey also takes the screenshots of the popup that
docs/extension.md shows: GRIDKEY_REFRESH_SCREENSHOTS=1 writes them to docs/images/.
"""

from __future__ import annotations

import os
import subprocess
import time
from collections import Counter
from contextlib import contextmanager

import pytest

from browser_kit import REPO, protocol, signed_in
import conftest  # noqa: E402  (tests/e2e, which browser_kit puts on the path)
from extension_kit import (ACCOUNT, GRID, PICKS, PICTURE_CELLS, WRONG_PICKS, Popup, expected_values, login,  # noqa: F401
                           login_sites, packages, start_browser, wait_values, write_store)

SYNC_PORT = 7704
SCREENSHOTS = REPO / "docs" / "images"
CLIPBOARD_CLEARED_AFTER = 30.0


@contextmanager
def sync_serve(root):
    conftest.wait_until_port_free(SYNC_PORT)
    process = subprocess.Popen(conftest.tool_command("sync-serve", str(root)), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    try:
        assert "127.0.0.1:7704" in process.stdout.readline().decode()
        yield process
    finally:
        process.kill()
        process.wait()
        process.stdout.close()


def start_service(cwd):
    conftest.wait_until_port_free()
    service = conftest.Service(cwd)
    try:
        return service.wait_ready()
    except BaseException:
        service.close()
        raise


def service_signed_in() -> bool:
    return protocol.Client().call("login_check") == "true"


def pick_and_sign_in(popup, picks):
    for position in picks:
        popup.click(f"Cell {position + 1}")
    popup.click("Sign in")


def popup_screenshot(extension, popup, name, tmp_path):
    """The popup at a popup's width, for docs/extension.md."""
    if extension.name != "chromium":
        return
    popup.page.send("Emulation.setDeviceMetricsOverride", width=420, height=600, deviceScaleFactor=1, mobile=False)
    folder = SCREENSHOTS if os.environ.get("GRIDKEY_REFRESH_SCREENSHOTS") == "1" else tmp_path
    folder.mkdir(parents=True, exist_ok=True)
    popup.page.screenshot(folder / f"extension-{name}.png", selector="body")
    assert (folder / f"extension-{name}.png").stat().st_size > 1000


def assert_named_controls(extension, popup, expected):
    """Every control of the popup has a name in the browser's accessibility
    tree, these names among them, and the cells in grid order (Chromium,
    whose tree the test reads)."""
    if extension.name != "chromium":
        return
    controls = extension.controls(popup.page)
    assert all(name for _, name in controls), controls
    names = [name for _, name in controls]
    assert not Counter(expected) - Counter(names), names
    assert [n for n in names if n.startswith("Cell ")] == [n for n in expected if n.startswith("Cell ")]


def trigger_idle(extension):
    """What the browser does when the person has been idle for the chosen
    time. Headless Chromium never goes idle, so the idle event is handed to
    the background's own listener; headless Firefox has no input at all and
    is idle from the start, so the shortest idle time (one minute) is chosen
    on the options page and the browser's own event signs out."""
    if extension.name == "chromium":
        extension.background("chrome.idle.onStateChanged.dispatch('idle'), true")
        return 10.0
    options = extension.open("options/options.html")
    Popup(options).set("Minutes without input before signing out", "1")
    options.wait_until("document.getElementById('saved').textContent === 'Saved.'")
    options.close()
    return 120.0


@pytest.mark.parametrize("kind", ["chromium", "firefox"])
def test_journey(kind, packages, tmp_path_factory, tmp_path, login_sites):
    page_url = f"{login_sites.main.origin}/plain.html"
    root = tmp_path / "root"
    sites = [login("ann", login_sites.main.origin, "ann"),
             login("bob", login_sites.main.origin + "/login", "bob.b", email="bob@example.org"),
             login("far", "https://elsewhere.example/", "carol")]
    account = write_store(root, sites)
    cwd = tmp_path / "cwd"
    extension = start_browser(kind, tmp_path_factory, packages)
    service = None
    try:
        page = extension.open_login_page(page_url)
        tab = extension.tab_id(page_url)

        # The service is not running: the popup says how to start it.
        popup = extension.popup(tab)
        popup.wait_section("service-down")
        words = popup.page.evaluate("document.getElementById('service-down').innerText")
        assert "gridkey-service" in words and "tray" in words
        extension.wait_badge("!")

        service = start_service(cwd)
        # Up, but no store is in place until sync finds it.
        popup.click("Try again")
        popup.wait_section("no-root")
        extension.wait_badge("?")
        options = extension.open("options/options.html")
        with sync_serve(root):
            options.wait_until("document.getElementById('store-state').textContent.includes('No store')")
            Popup(options).click("Sync")
            options.wait_until("document.getElementById('sync-outcome').textContent === 'The store is in place.'")
        options.close()
        popup.close()

        # Signed out: the account from the index, the grid of named cells.
        popup = extension.popup(tab)
        popup.wait_section("signed-out")
        popup.page.wait_until("document.querySelectorAll('#grid button').length > 0")
        assert popup.page.evaluate("driver.one('Account').value") == ACCOUNT
        cells = popup.page.evaluate("[...document.querySelectorAll('#grid button')].map("
                                    "(b) => [driver.nameOf(b), !!b.querySelector('img'), getComputedStyle(b).backgroundImage.startsWith('url(')])")
        assert [c[0] for c in cells] == [f"Cell {i + 1}" for i in range(GRID * GRID)]
        assert all(c[1] for c in cells[:PICTURE_CELLS]) and all(c[2] and not c[1] for c in cells[PICTURE_CELLS:])
        extension.wait_badge("")
        popup_screenshot(extension, popup, "signed-out", tmp_path)
        assert_named_controls(extension, popup, ["Account"] + [f"Cell {i + 1}" for i in range(GRID * GRID)]
                              + ["Clear", "Sign in"])

        # A second click unmarks; Clear unmarks all; a wrong pick is incorrect.
        popup.click("Cell 3")
        popup.click("Cell 3")
        popup.click("Cell 4")
        popup.click("Clear")
        assert popup.page.evaluate("document.querySelectorAll('#grid [aria-pressed=true]').length") == 0
        pick_and_sign_in(popup, WRONG_PICKS)
        assert "incorrect" in popup.wait_message("incorrect")
        assert not service_signed_in()

        # The right cells, in any order, sign in.
        pick_and_sign_in(popup, reversed(PICKS))
        popup.wait_section("signed-in")
        popup.page.wait_until("document.querySelectorAll('#exact-logins li[data-uid]').length === 2")
        assert popup.shown_logins("exact-logins") == ["ann", "bob"]
        assert service_signed_in()
        extension.wait_badge("2", tab)
        popup_screenshot(extension, popup, "signed-in", tmp_path)
        assert_named_controls(extension, popup, ["Fill", "Copy username", "Copy password"] * 2 + ["Sign out"])

        # Fill: the page's own script sees the values.
        popup.click("Fill", login="bob")
        want = expected_values(account, "bob")
        assert want["username"] == "bob.b"
        assert wait_values(page, {"username": want["username"], "password": want["password"]}) == {
            "q": "", "username": want["username"], "password": want["password"]}
        assert page.evaluate("seen.input") == {"username": want["username"], "password": want["password"]}

        # Copy: the password is on the clipboard, for 30 seconds.
        popup.click("Copy password", login="ann")
        popup.wait_message("Copied the password")
        copied_at = time.monotonic()
        assert extension.clipboard() == expected_values(account, "ann")["password"]
        popup.close()

        # A newer site list on disk is followed when the popup opens; one
        # that went back in time signs out.
        newer = sites + [login("dora", login_sites.main.origin + "/new", "dora")]
        signed_in.write_site_list(str(root), ACCOUNT, account.secrets, newer, 2)
        popup = extension.popup(tab)
        popup.page.wait_until("document.querySelectorAll('#exact-logins li[data-uid]').length === 3")
        assert popup.shown_logins("exact-logins") == ["ann", "bob", "dora"]
        popup.close()
        signed_in.write_site_list(str(root), ACCOUNT, account.secrets, sites, 1)
        popup = extension.popup(tab)
        popup.wait_section("signed-out")
        assert not service_signed_in()
        popup.close()

        # The service restarts with a new key, signed out: the extension
        # finds the new key by itself, signs in and fills again.
        service.close()
        service = start_service(cwd)
        page.evaluate("location.assign('plain.html?again'), true")
        page.wait_until("location.search === '?again' && typeof fieldValues === 'function'")
        assert page.evaluate("fieldValues().password") == ""
        popup = extension.popup(tab)
        popup.wait_section("signed-out")
        popup.page.wait_until("document.querySelectorAll('#grid button').length > 0")
        pick_and_sign_in(popup, PICKS)
        popup.wait_section("signed-in")
        popup.page.wait_until("document.querySelectorAll('#exact-logins li[data-uid]').length === 2")
        popup.click("Fill", login="ann")
        want = expected_values(account, "ann")
        assert wait_values(page, want)["password"] == want["password"]

        # Sign out: the tab's count goes too.
        extension.wait_badge("2", tab)
        popup.click("Sign out")
        popup.wait_section("signed-out")
        assert not service_signed_in()
        extension.wait_badge("", tab)
        popup.close()

        # Idle: signed out on its own.
        assert signed_in.sign_in(protocol.Client(), ACCOUNT, PICKS, "device") == account.result_text
        deadline = time.monotonic() + trigger_idle(extension)
        while service_signed_in():
            assert time.monotonic() < deadline, "still signed in after the idle time"
            time.sleep(0.5)

        # The clipboard no longer holds the password.
        time.sleep(max(0.0, copied_at + CLIPBOARD_CLEARED_AFTER + 3 - time.monotonic()))
        assert extension.clipboard() == ""
    finally:
        if service is not None:
            service.close()
        extension.close()
