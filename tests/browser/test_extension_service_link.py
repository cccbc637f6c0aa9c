"""The extension's service link (lib/protocol.js), run in an extension page of
a real Chromium against the real service: its outcomes, and how it finds a
restarted service's new key by itself, without the extension being reloaded."""

import pytest

from browser_kit import signed_in  # noqa: F401  (puts tests/e2e on the path)
from extension_kit import packages, start_browser  # noqa: F401
from conftest import start_service  # noqa: E402,F401  (a fixture)


@pytest.fixture
def link_page(packages, tmp_path_factory):
    """An extension page (one that calls nothing itself) holding a link in `link`."""
    chromium = start_browser("chromium", tmp_path_factory, packages)
    try:
        page = chromium.open("offscreen/clipboard.html")
        page.evaluate("import('../lib/protocol.js').then((m) => { "
                      "globalThis.link = m.createServiceLink({fetch: (...a) => fetch(...a), webCrypto: crypto}); return true; })")
        yield page
    finally:
        chromium.close()


def call(page, *arguments):
    """{text} of the answer, or {error} with the name of the error it ended with."""
    return page.evaluate(f"link.call({', '.join(map(repr, arguments))})"
                         ".then((text) => ({text}), (error) => ({error: error.name}))")


def test_service_link_finds_a_restarted_services_new_key(link_page, tmp_path, start_service):
    first = start_service(tmp_path / "first")
    assert call(link_page, "login_check") == {"text": "false"}
    # Signed out, the service refuses find_login: no answer, and no second
    # try with a key that did not change.
    assert call(link_page, "find_login", "x") == {"error": "NoAnswer"}
    first.kill()
    assert call(link_page, "login_check") == {"error": "ServiceUnreachable"}
    second = start_service(tmp_path / "second")
    assert call(link_page, "login_check") == {"text": "false"}
    second.kill()
    # Restarted between two calls: the first try is sealed for the old key,
    # which the new service cannot open; the second goes through.
    third = start_service(tmp_path / "third")
    assert call(link_page, "login_check") == {"text": "false"}
    assert "failed to decrypt" in third.stderr_text()
