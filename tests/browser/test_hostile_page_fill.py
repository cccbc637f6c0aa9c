"""The hostile page of test_hostile_page.py, now facing the extension's fills
in each browser, while the person is signed in: a page that navigates to
another origin, or swaps its login frame for another origin's, after the
popup listed its logins gets nothing; a sandboxed frame never gets anything;
and a page cannot order the content script about with window messages or
events. (That a pattern made from a look-alike host finds no login of the
real one is in test_extension_modules.py.)"""

import json

import pytest

from extension_kit import (extension, login_sites, login_store, packages, popup_with_logins,  # noqa: F401
                           signed_in_store)

EMPTY = {"username": "", "password": ""}


def test_page_that_navigated_to_another_origin_gets_nothing(extension, signed_in_store):
    store = signed_in_store
    page, popup = popup_with_logins(extension, f"{store.main}/plain.html", ["ann"])
    page.evaluate(f"location.assign({json.dumps(store.other + '/plain.html')}), true")
    page.wait_until(f"location.origin === {json.dumps(store.other)} && typeof fieldValues === 'function'")
    popup.click("Fill", login="ann")
    popup.wait_message("Nothing was filled")
    assert page.evaluate("[fieldValues(), seen]") == [{"q": "", **EMPTY}, {"input": {}, "change": {}}]
    popup.close()
    page.close()


@pytest.mark.parametrize("frame", ["swapped for another origin's", "sandboxed"])
def test_frame_of_another_origin_gets_nothing(extension, signed_in_store, frame):
    store = signed_in_store
    sandbox = "&sandbox=1" if frame == "sandboxed" else ""
    page, popup = popup_with_logins(extension, f"{store.main}/frame.html?src=plain.html{sandbox}", ["ann"])
    if frame == "sandboxed":
        # Its origin is its own ("null"): not the page's, and no login's.
        assert "No login form" in popup.text("page-notice")
    else:
        loaded = page.evaluate("framesLoaded")
        page.evaluate(f"swapFrame({json.dumps(store.other + '/plain.html')}), true")
        page.wait_until(f"framesLoaded > {loaded}")
    popup.click("Fill", login="ann")
    popup.wait_message("Nothing was filled")
    # The frame's script would have told the page of any value it saw.
    assert page.evaluate("frameSeen") is None
    popup.close()
    page.close()


def test_page_cannot_order_the_content_script(extension, signed_in_store):
    store = signed_in_store
    page, popup = popup_with_logins(extension, f"{store.main}/plain.html", ["ann"])
    # The popup's look put the content script into the page; the page now
    # sends what an order from the background looks like, every way it has.
    order = {"type": "content-fill", "origin": store.main, "username": "page", "password": "page"}
    page.evaluate(f"""(() => {{
        const order = {json.dumps(order)};
        window.postMessage(order, "*");
        for (const target of [window, document]) target.dispatchEvent(new CustomEvent("content-fill", {{detail: order}}));
        document.dispatchEvent(new MessageEvent("message", {{data: order}}));
        return true;
    }})()""")
    popup.click("Copy username", login="ann")
    popup.wait_message("Copied the user name")
    assert page.evaluate("[fieldValues(), seen]") == [{"q": "", **EMPTY}, {"input": {}, "change": {}}]
    popup.close()
    page.close()
