"""A web page served from another loopback port, in a real Chromium, while
the user is signed in. The page can fetch the service key and so seal any
command; the sealed command here is a `logout`, sealed in Python, and every
way the page has to send it must leave the user signed in. The requests are
watched from outside the page, through the browser's network events."""

import json
from dataclasses import dataclass

import pytest

from browser_kit import SERVICE, browser, client, demo, open_ready, protocol, service, web_site  # noqa: F401
from devtools import DevToolsError

# How long the browser may take to report a request's end after its last byte.
EVENT_WAIT = 10.0


@pytest.fixture
def signed_in(client, demo):
    """Signed in to the demo account, signing in again after a test signed out."""
    _, account = demo
    if client.call("login_check") != "true":
        assert client.call("images_req", account.account_id) not in (None, "AccountNotSet")
        assert client.call("login_gen", account.login_body) == account.result_text
    return account


@pytest.fixture
def page(browser, web_site):
    opened = open_ready(browser, f"{web_site.origin}/index.html", "attack")
    yield opened
    opened.close()


@dataclass
class Outcome:
    sent: dict[str, str]   # the request headers as they went out, names in lower case
    status: int | None     # None: the connection closed without an answer
    error: str = ""

    def __str__(self):
        caller = {k: v for k, v in self.sent.items() if k == "origin" or k.startswith("sec-fetch-")}
        return f"status {self.status} {self.error} after {caller}"


def service_request(page) -> Outcome:
    """The page's first request to /js_request, followed to its end."""
    started = page.wait_event("Network.requestWillBeSent",
                              lambda p: p["request"]["url"].startswith(SERVICE + "/js_request"), EVENT_WAIT)
    request_id = started["requestId"]
    mine = lambda p: p["requestId"] == request_id  # noqa: E731
    sent = page.wait_event("Network.requestWillBeSentExtraInfo", mine, EVENT_WAIT)["headers"]
    page.browser.wait_event(lambda e: e.get("sessionId") == page.session_id and e["method"] in (
        "Network.loadingFinished", "Network.loadingFailed") and mine(e["params"]), EVENT_WAIT, "the request's end")
    failed = [e["params"] for e in page.events("Network.loadingFailed") if mine(e["params"])]
    try:
        # Raw from the network layer, so also seen when the browser then
        # withholds the body from the page.
        status = page.wait_event("Network.responseReceivedExtraInfo", mine, 2.0 if failed else EVENT_WAIT)["statusCode"]
    except DevToolsError:
        status = None
    return Outcome({k.lower(): v for k, v in sent.items()}, status, failed[0]["errorText"] if failed else "")


def sealed_logout(client) -> str:
    return SERVICE + protocol.target_for(client.envelope("logout"))


@pytest.mark.parametrize("element, fetch_mode", [
    ("image", "no-cors"),
    ("script", "no-cors"),
    ("frame", "navigate"),
], ids=["img", "script", "iframe"])
def test_element_carrying_a_sealed_logout_is_refused(page, client, signed_in, element, fetch_mode):
    page.evaluate(f"attack.{element}({json.dumps(sealed_logout(client))})")
    outcome = service_request(page)
    assert "origin" not in outcome.sent and outcome.sent["sec-fetch-mode"] == fetch_mode, str(outcome)
    assert outcome.status == 403, str(outcome)
    assert client.call("login_check") == "true"


def test_form_get_carrying_a_sealed_logout_is_refused(page, client, signed_in):
    # A GET form URL-encodes its fields into the query, so the envelope
    # arrives escaped; the service must still refuse a navigation outright
    # rather than try to read it.
    envelope = sealed_logout(client).split("?", 1)[1].replace("%22", '"').replace("%20", " ")
    page.evaluate(f"attack.form({json.dumps(SERVICE + '/js_request')}, {json.dumps(envelope)})")
    outcome = service_request(page)
    assert "origin" not in outcome.sent and outcome.sent["sec-fetch-mode"] == "navigate", str(outcome)
    assert outcome.status == 403, str(outcome)
    assert client.call("login_check") == "true"


def test_fetch_of_a_sealed_logout_is_refused(page, client, signed_in, web_site):
    answer = page.evaluate(f"attack.fetch({json.dumps(sealed_logout(client))})")
    assert answer == {"status": 403, "text": ""}
    outcome = service_request(page)
    assert outcome.sent["origin"] == web_site.origin and outcome.sent["sec-fetch-mode"] == "cors", str(outcome)
    assert client.call("login_check") == "true"


def test_key_exchange_and_cross_origin_answers_still_reach_the_page(page, client):
    assert page.evaluate(f"attack.fetch('{SERVICE}/share_key')") == {"status": 200, "text": client.service_pem}
    for path in ("/share_key", "/js_request"):
        # Not a simple method: the browser asks with a preflight first.
        assert page.evaluate(f"attack.fetch('{SERVICE}{path}', 'OPTIONS')") == {"status": 200, "text": ""}, path
