"""Filling through the popup, in each browser, a table of login form shapes
served from loopback: the fields get the login's values, derived by the
service, and the page's own script sees them at its `input` and `change`
events. A form in a frame of another origin is filled only after the person
confirms. Without the popup, the context menu and the keyboard shortcut fill
the one login of the page and the second step of a two-step sign-in."""

from dataclasses import dataclass

import pytest

from extension_kit import (ChromiumExtension, expected_values, extension, login_sites, login_store,  # noqa: F401
                           packages, popup_with_logins, signed_in_store, wait_values)


@dataclass
class FillCase:
    name: str
    path: str                 # of the page, on the main origin; {other} is the other origin
    login: str = "ann"
    in_frame: bool = False    # the form is in a frame: its script tells the page what it saw
    confirm: bool = False     # the fill waits for the person's confirmation


CASES = [
    FillCase("plain form", "plain.html"),
    FillCase("open shadow root", "shadow.html"),
    FillCase("same-origin frame", "frame.html?src=plain.html", in_frame=True),
    FillCase("cross-origin frame", "frame.html?src={other}/plain.html", login="bob", in_frame=True, confirm=True),
]


def seen_by_the_page(page, case):
    return page.evaluate("frameSeen" if case.in_frame else "seen")


@pytest.mark.parametrize("case", CASES, ids=[c.name for c in CASES])
def test_fill(extension, signed_in_store, case):
    store = signed_in_store
    url = f"{store.main}/{case.path.format(other=store.other)}"
    page, popup = popup_with_logins(extension, url, [case.login])
    values = expected_values(store.account, case.login)
    want = {"username": values["username"], "password": values["password"]}

    popup.click("Fill", login=case.login)
    if case.confirm:
        popup.page.wait_until("!document.getElementById('confirm').hidden")
        assert store.other in popup.text("confirm-text")
        # The background answered before sending anything to a frame.
        assert seen_by_the_page(page, case) is None
        popup.click("Fill anyway")
    popup.wait_message("Filled.")
    if not case.in_frame:
        assert wait_values(page, want) == {**want, **({"q": ""} if case.path == "plain.html" else {})}
    page.wait_until(f"({'frameSeen' if case.in_frame else 'seen'})?.change?.password !== undefined", 10.0)
    assert seen_by_the_page(page, case) == {"input": want, "change": want}
    popup.close()
    page.close()


def test_two_step_form_gets_the_login_chosen_on_its_first_step(extension, signed_in_store):
    store = signed_in_store
    values = expected_values(store.account, "ann")
    page, popup = popup_with_logins(extension, f"{store.main}/step1.html", ["ann"])
    popup.click("Fill", login="ann")
    popup.wait_message("Filled the user name")
    assert wait_values(page, {"identifier": values["username"]}) == {"identifier": values["username"]}
    popup.close()

    page.evaluate("document.getElementById('next').click(), true")
    page.wait_until("location.pathname.endsWith('step2.html') && typeof fieldValues === 'function'")
    popup = extension.popup(extension.tab_id(page.evaluate("location.href")))
    popup.wait_section("signed-in")
    popup.page.wait_until("document.querySelector('#exact-logins li.chosen')?.dataset.uid === 'ann'")
    popup.click("Fill", login="ann")
    assert wait_values(page, {"password": values["password"]}) == {"password": values["password"]}
    popup.close()
    page.close()


def test_context_menu_and_shortcut_fill_without_the_popup(extension, signed_in_store):
    if not isinstance(extension, ChromiumExtension):
        pytest.skip("the browser's own menu and shortcut events are handed to the background in Chromium only")
    store = signed_in_store
    values = expected_values(store.account, "ann")
    # The context menu on the first step: the page's one login.
    page = extension.open_login_page(f"{store.main}/step1.html")
    tab = extension.tab_id(f"{store.main}/step1.html")
    extension.background(f"chrome.contextMenus.onClicked.dispatch({{menuItemId: 'gridkey-fill'}}, {{id: {tab}}}), true")
    assert wait_values(page, {"identifier": values["username"]}) == {"identifier": values["username"]}
    # The shortcut on the second step: the login chosen on the first.
    page.evaluate("document.getElementById('next').click(), true")
    page.wait_until("location.pathname.endsWith('step2.html') && typeof fieldValues === 'function'")
    extension.background(f"chrome.commands.onCommand.dispatch('fill-login', {{id: {tab}}}), true")
    assert wait_values(page, {"password": values["password"]}) == {"password": values["password"]}
    page.close()


def test_withdrawn_service_access_is_noticed_and_offered_back(extension, signed_in_store):
    """Firefox lets the person withdraw the extension's access to 127.0.0.1.
    Requests still reach the service (which answers an extension's Origin),
    and the popup offers to ask for the access again. Last in this module:
    a test cannot give the access back, since Firefox asks the person."""
    if extension.name != "firefox":
        pytest.skip("Chromium does not let a person withdraw it")
    url = f"{signed_in_store.main}/plain.html"
    extension.open_login_page(url)
    assert extension.api("api.permissions.remove({origins: ['http://127.0.0.1/*']})")
    popup = extension.popup(extension.tab_id(url))
    popup.wait_section("signed-in")
    popup.page.wait_until("document.querySelectorAll('#exact-logins li[data-uid]').length === 1")
    assert popup.has("Allow access")
    # Without it the loopback page is out of reach too: listed, not fillable.
    assert "may not enter this page" in popup.text("page-notice")
