"""The Firefox kit against a real headless Firefox: a throwaway add-on,
installed from a folder and from an .xpi, opens its page at the url the kit
names; the page evaluates, waits, screenshots, and its fetch reaches a
recorder on loopback carrying the add-on's own origin."""

import json
import math
import os
import time
import zipfile

import pytest

from browser_kit import SWATCH_PAGE, LoopbackSite, check_swatch_screenshots
from firefox import FIREFOX, BiDiError, Firefox

PAGE_HTML = f"""<!doctype html>
<title>kit fixture</title>
{SWATCH_PAGE}
<script src="page.js"></script>
"""

# No host permissions: the fetch then carries Origin: moz-extension://UUID.
PAGE_JS = """
window.kit = {
  async fetchStatus(url) { return (await fetch(url)).status; },
};
"""


def write_extension(folder, addon_id):
    folder.mkdir()
    manifest = {"manifest_version": 3, "name": "kit fixture", "version": "1.0",
                "browser_specific_settings": {"gecko": {"id": addon_id}}}
    (folder / "manifest.json").write_text(json.dumps(manifest))
    (folder / "page.html").write_text(PAGE_HTML)
    (folder / "page.js").write_text(PAGE_JS)
    return folder


def zipped(folder):
    xpi = folder.with_suffix(".xpi")
    with zipfile.ZipFile(xpi, "w") as archive:
        for file in folder.iterdir():
            archive.write(file, file.name)
    return xpi


@pytest.fixture(scope="module")
def extensions(tmp_path_factory):
    base = tmp_path_factory.mktemp("extensions")
    return {"folder": write_extension(base / "unpacked", "unpacked@kit.test"),
            "xpi": zipped(write_extension(base / "packed", "packed@kit.test"))}


@pytest.fixture(scope="module")
def firefox(tmp_path_factory, extensions):
    if not os.access(FIREFOX, os.X_OK):
        pytest.fail(f"{FIREFOX} is missing: run scripts/setup.sh")
    with Firefox(tmp_path_factory.mktemp("firefox") / "profile", extensions.values()) as running:
        yield running


@pytest.fixture(scope="module")
def recorder(tmp_path_factory):
    served = LoopbackSite(tmp_path_factory.mktemp("recorded"))
    yield served
    served.close()


@pytest.fixture(scope="module")
def page(firefox, extensions):
    opened = firefox.open_page(firefox.install_extension(extensions["folder"]) + "page.html")
    yield opened
    opened.close()


@pytest.mark.parametrize("kind", ["folder", "xpi"])
def test_installed_extension_page_loads_at_the_named_url_and_fetches(firefox, extensions, recorder, kind):
    base = firefox.install_extension(extensions[kind])
    assert base.startswith("moz-extension://") and base.endswith("/")
    page = firefox.open_page(base + "page.html")
    assert page.evaluate("location.origin + '/'") == base
    assert page.wait_until("typeof kit === 'object'")
    assert page.evaluate(f"kit.fetchStatus('{recorder.origin}/absent-{kind}')") == 404
    seen = [s for s in recorder.seen if s.path == f"/absent-{kind}"]
    assert seen and seen[0].headers["origin"] + "/" == base, seen
    page.close()


@pytest.mark.parametrize("expression, expected", [
    ("1 + 1", 2),
    ("({a: [1, 'é', null, undefined, {b: true}], n: -2.5})", {"a": [1, "é", None, None, {"b": True}], "n": -2.5}),
    ("new Promise(resolve => setTimeout(() => resolve('later'), 50))", "later"),
    ("new Map([['k', new Set([1, 2])]])", {"k": [1, 2]}),
    ("10n ** 20n", 10 ** 20),
    ("-Infinity", -math.inf),
    ("document.body", None),
])
def test_evaluate_returns_plain_values(page, expression, expected):
    assert page.evaluate(expression) == expected


@pytest.mark.parametrize("expression, text", [
    ("Promise.reject(new Error('refused'))", "Error: refused"),
    ("undefined.x", "TypeError"),
    ("not valid (", "SyntaxError"),
])
def test_evaluate_raises_what_the_page_threw(page, expression, text):
    with pytest.raises(BiDiError, match=text):
        page.evaluate(expression)


def test_wait_until_sees_a_later_value_and_gives_up_on_a_false_one(page):
    page.evaluate("setTimeout(() => { window.later = 7; }, 300), 0")
    assert page.wait_until("window.later") == 7
    with pytest.raises(BiDiError, match="still false"):
        page.wait_until("window.never", timeout=0.5)


def test_screenshot_of_the_viewport_and_of_an_element_below_it(page, tmp_path):
    check_swatch_screenshots(page, tmp_path)


def test_console_of_an_extension_page_reaches_the_log(firefox, page):
    page.evaluate("console.error('kit says hello'), setTimeout(() => { throw new Error('kit boom'); }), 0")
    deadline = time.monotonic() + 10
    while not ("kit says hello" in firefox.log_text() and "Error: kit boom" in firefox.log_text()):
        assert time.monotonic() < deadline, firefox.log_text()
        time.sleep(0.1)


def test_an_add_on_not_named_at_start_is_refused(firefox, tmp_path):
    with pytest.raises(BiDiError, match="late@kit.test was not named"):
        firefox.install_extension(write_extension(tmp_path / "late", "late@kit.test"))
