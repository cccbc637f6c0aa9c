"""The find_login patterns that a page url becomes (the extension's
lib/login_patterns.js, run in a real Chromium), searched by the service's own
engine over a site list whose urls take every form a stored url has: the
exact host, then the other logins of its registrable domain, and nothing of
another site, however its url mentions the host."""

import json

import pytest

from browser_kit import protocol, signed_in
from extension_kit import PICKS, login, source_page, write_store  # noqa: F401

# Stored urls, by uid: a site list holds bare hosts and full urls alike.
STORED = {
    "plain": "https://example.com/login",
    "bare": "example.com",
    "bare-path": "example.com/signin",
    "upper": "HTTPS://Example.COM/",
    "default-port": "https://example.com:443/account",
    "user": "https://ann@example.com/",
    "www": "https://www.example.com/",
    "port": "https://example.com:8443/",
    "look-alike": "https://example.com.evil.test/",
    "prefixed": "https://notexample.com/",
    "query": "https://evil.test/?next=https://example.com/",
    "fragment": "https://evil.test/#example.com",
    "user-trick": "https://example.com@evil.test/",
    "path": "https://evil.test/example.com",
    "cafe-unicode": "https://caf\u00e9.example/",
    "cafe-ascii": "https://xn--caf-dma.example/",
    "loopback-8080": "http://127.0.0.1:8080/",
    "loopback-9090": "http://127.0.0.1:9090/",
    "loopback-bare": "127.0.0.1",
    "localhost": "http://localhost:8080/",
    "uk": "https://example.co.uk/",
    "uk-shop": "https://shop.example.co.uk/",
    "uk-other": "https://other.co.uk/",
    "pages-alice": "https://alice.github.io/",
    "pages-bob": "https://bob.github.io/",
    "intranet": "http://intranet/",
    "intranet-port": "http://intranet:8080/",
}
EXAMPLE_COM = {"plain", "bare", "bare-path", "upper", "default-port", "user", "www", "port"}

# Pages whose fill warns first: plain http off loopback.
INSECURE = {"http://intranet:8080/"}

# (page url, logins of its exact host, other logins of its registrable domain)
CASES = [
    ("https://example.com/", ["plain", "bare", "bare-path", "upper", "default-port", "user"], ["www", "port"]),
    ("https://www.example.com/login?next=/", ["www"], ["plain", "bare", "bare-path", "upper", "default-port", "user", "port"]),
    ("https://example.com.evil.test/login", ["look-alike"], ["query", "fragment", "user-trick", "path"]),
    ("https://caf\u00e9.example/", ["cafe-unicode", "cafe-ascii"], []),
    ("http://127.0.0.1:8080/", ["loopback-8080"], []),
    ("http://127.0.0.1/", ["loopback-bare"], []),
    ("http://localhost:8080/", ["localhost"], []),
    ("https://shop.example.co.uk/", ["uk-shop"], ["uk"]),
    ("https://alice.github.io/", ["pages-alice"], []),
    ("http://intranet:8080/", ["intranet-port"], []),
]


@pytest.fixture(scope="module")
def site_list(tmp_path_factory):
    root = tmp_path_factory.mktemp("root")
    account = write_store(root, [login(uid, url, uid) for uid, url in STORED.items()])
    service = signed_in.start_module_service(tmp_path_factory.mktemp("cwd"), root)
    yield account
    service.close()


def found(client, pattern):
    answer = client.call("find_login", pattern)
    assert answer is not None, f"the service refused {pattern}"
    return [] if answer == "no_sites" else [entry["uid"] for entry in json.loads(answer)]


@pytest.mark.parametrize("url, exact, other", CASES, ids=[c[0] for c in CASES])
def test_patterns_find_the_logins_of_the_host_and_nothing_else(source_page, site_list, url, exact, other):
    client = protocol.Client()
    if client.call("login_check") != "true":
        assert signed_in.sign_in(client, site_list.account_id, PICKS, "device") == site_list.result_text
    made = source_page.evaluate(f"lib.patterns.loginPatterns({json.dumps(url)})")
    assert made["insecure"] == (url in INSECURE)
    in_order = list(STORED)
    found_exact = found(client, made["exact"])
    assert found_exact == sorted(exact, key=in_order.index)
    wide = [uid for uid in found(client, made["wide"]) if uid not in found_exact] if made["wide"] else []
    assert wide == sorted(other, key=in_order.index)
    if "evil" in url:
        assert not EXAMPLE_COM & set(found_exact + wide)
