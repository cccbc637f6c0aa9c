"""A person's way through the gridkey extension, in each browser, from the
packaged extension and through its popup and options page: the service is
down, then up without a store; sync finds the store; the account is chosen;
the named cells are picked (a wrong pick is "incorrect"); signed in, the
popup lists the logins of a loopback login page and fills them, so that the
page's own script sees the values; copy puts the password on the clipboard
for 30 seconds; a newer site list is followed and an older one signs out;
after the service restarts (a new key) the extension signs in and fills
again without being reloaded, by keyboard alone; sign out; idle sign-out.

Both journeys take screenshots of the popup in each state, in the test's
folder; Chromium's signed-out and signed-in ones are those docs/extension.md
shows: GRIDKEY_REFRESH_SCREENSHOTS=1 writes them to docs/images/.
"""

from __future__ import annotations

import os
import shutil
import time
from collections import Counter

import pytest

from browser_kit import REPO, protocol, signed_in
# tests/e2e, which browser_kit puts on the path; start_service is a fixture
# whose services end with the test
from conftest import start_service, sync_serve  # noqa: E402,F401
from extension_kit import (ACCOUNT, GRID, PICKS, PICTURE_CELLS, WRONG_PICKS, Popup, expected_values, login,  # noqa: F401
                           login_sites, packages, start_browser, wait_values, write_store)

SCREENSHOTS = REPO / "docs" / "images"
CLIPBOARD_CLEARED_AFTER = 30.0


def service_signed_in() -> bool:
    return protocol.Client().call("login_check") == "true"


def pick_and_sign_in(popup, picks):
    for position in picks:
        popup.click(f"Cell {position + 1}")
    popup.click("Sign in")


FOCUSED = ("(() => { const e = document.activeElement; "
           "return [driver.nameOf(e), e.closest('li[data-uid]')?.dataset.uid ?? null, e.dataset.position ?? null]; })()")


def tab_to(popup, name, login=None):
    """Presses Tab until the control named `name` (of `login`) has the focus,
    as a person without a mouse would reach it; returns the focused cell's
    position when it is one."""
    for _ in range(40):
        popup.page.press("Tab")
        focused, uid, position = popup.page.evaluate(FOCUSED)
        if (focused == name or name == "any cell" and focused.startswith("Cell ")) and uid == login:
            return None if position is None else int(position)
    pytest.fail(f"Tab never reached {name}")


def pick_and_sign_in_by_keyboard(popup, picks):
    """Tab into the grid, arrow keys to each pick and Space, Tab to "Sign in" and Enter."""
    at = tab_to(popup, "any cell")
    for target in picks:
        rows, columns = target // GRID - at // GRID, target % GRID - at % GRID
        for key, count in (("ArrowDown", rows), ("ArrowUp", -rows), ("ArrowRight", columns), ("ArrowLeft", -columns)):
            for _ in range(max(0, count)):
                popup.page.press(key)
        assert popup.page.evaluate(FOCUSED)[2] == str(target)
        popup.page.press(" ")
        at = target
    tab_to(popup, "Sign in")
    popup.page.press("Enter")


def popup_screenshot(extension, popup, name, tmp_path):
    """The popup at a popup's width, in the test's folder as
    BROWSER-NAME.png; Chromium's signed-out and signed-in ones are those
    docs/extension.md shows."""
    popup.page.set_viewport(420, 600)
    shot = tmp_path / f"{extension.name}-{name}.png"
    popup.page.screenshot(shot, selector="body")
    assert shot.stat().st_size > 1000
    if extension.name == "chromium" and name in ("signed-out", "signed-in") \
            and os.environ.get("GRIDKEY_REFRESH_SCREENSHOTS") == "1":
        SCREENSHOTS.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(shot, SCREENSHOTS / f"extension-{name}.png")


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
def test_journey(kind, packages, tmp_path_factory, tmp_path, login_sites, start_service):
    page_url = f"{login_sites.main.origin}/plain.html"
    root = tmp_path / "root"
    sites = [login("ann", login_sites.main.origin, "ann"),
             login("bob", login_sites.main.origin + "/login", "bob.b", email="bob@example.org"),
             login("far", "https://elsewhere.example/", "carol")]
    account = write_store(root, sites)
    cwd = tmp_path / "cwd"
    extension = start_browser(kind, tmp_path_factory, packages)
    try:
        page = extension.open_login_page(page_url)
        tab = extension.tab_id(page_url)

        # The service is not running: the popup says how to start it.
        popup = extension.popup(tab)
        popup.wait_section("service-down")
        words = popup.page.evaluate("document.getElementById('service-down').innerText")
        assert "gridkey-service" in words and "tray" in words
        extension.wait_badge("!")
        popup_screenshot(extension, popup, "service-down", tmp_path)

        service = start_service(cwd)
        # Up, but no store is in place until sync finds it.
        popup.click("Try again")
        popup.wait_section("no-root")
        extension.wait_badge("?")
        popup_screenshot(extension, popup, "no-root", tmp_path)
        options = extension.open("options/options.html")
        with sync_serve(str(root)):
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
        popup_screenshot(extension, popup, "incorrect", tmp_path)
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
        service.kill()
        start_service(cwd)
        page.evaluate("location.assign('plain.html?again'), true")
        page.wait_until("location.search === '?again' && typeof fieldValues === 'function'")
        assert page.evaluate("fieldValues().password") == ""
        # This time by keyboard alone.
        popup = extension.popup(tab)
        popup.wait_section("signed-out")
        popup.page.wait_until("document.querySelectorAll('#grid button').length > 0")
        pick_and_sign_in_by_keyboard(popup, PICKS)
        popup.wait_section("signed-in")
        popup.page.wait_until("document.querySelectorAll('#exact-logins li[data-uid]').length === 2")
        tab_to(popup, "Fill", login="ann")
        popup.page.press("Enter")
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
        extension.close()
