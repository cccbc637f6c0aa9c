"""The gridkey extension (extension/) in a real browser: its packages, a store
of logins for the loopback login pages, and a driver that works the popup by
the accessible names of its controls, as a person would.

    extension = ChromiumExtension(profile_dir, packages["chromium"])
    popup = extension.popup(extension.tab_id(page_url))
    popup.click("Cell 6"); popup.click("Sign in")
    popup.click("Fill", login="uid-1")
"""

from __future__ import annotations

import base64
import json
import os
import subprocess
import zipfile
from dataclasses import dataclass
from pathlib import Path

import pytest

from browser_kit import REPO, LoopbackSite, protocol, signed_in, store
from devtools import CHROMIUM, Chromium, Page
from firefox import FIREFOX, Firefox
from reference import derive

LOGIN_PAGES = Path(__file__).resolve().parent / "login_pages"
EXTENSION_SOURCE = REPO / "extension"
PACKAGE_SCRIPT = REPO / "scripts" / "package-extension.sh"

ACCOUNT = "person"
FOLDER = "device"    # the extension's default folder profile
GRID = 4
PICKS = [2, 5, 11, 14]
WRONG_PICKS = [6, 7]
PICTURE_CELLS = 4    # the first cells hold pictures, the others random text


# --- packages -----------------------------------------------------------------------


@pytest.fixture(scope="session")
def packages(tmp_path_factory) -> dict[str, Path]:
    """The zip and the xpi, made by the packaging script as a release is."""
    out = tmp_path_factory.mktemp("packages")
    made = subprocess.run(["bash", str(PACKAGE_SCRIPT), "--out", str(out)], capture_output=True, text=True)
    assert made.returncode == 0, made.stderr
    return {"chromium": out / "gridkey-chromium.zip", "firefox": out / "gridkey-firefox.xpi"}


def unpacked(archive: Path, folder: Path) -> Path:
    with zipfile.ZipFile(archive) as opened:
        opened.extractall(folder)
    return folder


# --- the store -------------------------------------------------------------------------


DEMO_PICTURES = REPO / "resources" / "demo-pictures"


def picture_cell(index: int) -> str:
    """The Base64 text of one of the demo grid's pictures (PNG)."""
    return base64.b64encode(sorted(DEMO_PICTURES.glob("*.png"))[index].read_bytes()).decode("ascii")


def login(uid: str, url: str, username: str, **extra) -> dict:
    """A stored login; find_login needs its user name, email and phone to be texts."""
    return signed_in.site(uid, url, f"salt-{uid}", 1, 20, username=username, **extra)


def write_store(root: Path, sites: list[dict]) -> store.DemoAccount:
    """A storage root whose account ACCOUNT signs in with PICKS and holds `sites`."""
    cells = [picture_cell(i) for i in range(PICTURE_CELLS)]
    cells += signed_in.cells(GRID * GRID - PICTURE_CELLS, 400, seed=41)
    return store.make_demo_account(str(root), ACCOUNT, GRID, cells, sites, picks=PICKS, folder=FOLDER)


def expected_values(account: store.DemoAccount, uid: str) -> dict[str, str]:
    """What a fill of this login writes: {username, password}, from the reference."""
    record = next(r for r in account.data if r["uid"] == uid)
    password = derive.site_password(derive.derivation_params(record), account.secrets.hash_two)
    username = next((record[k] for k in ("username", "email", "phone") if record.get(k)), "")
    return {"username": username, "password": password}


def sign_in_directly(account: store.DemoAccount) -> None:
    """Signs the service in from Python, for tests whose subject is not the sign-in."""
    client = protocol.Client()
    assert signed_in.sign_in(client, account.account_id, PICKS, FOLDER) == account.result_text


@dataclass
class LoginSites:
    """The login pages, served from two loopback ports: two origins."""
    main: LoopbackSite
    other: LoopbackSite

    def close(self) -> None:
        self.main.close()
        self.other.close()


def serve_login_pages() -> LoginSites:
    return LoginSites(LoopbackSite(LOGIN_PAGES), LoopbackSite(LOGIN_PAGES))


# --- the popup ---------------------------------------------------------------------------

# Finds controls the way a person does: by the accessible name (aria-label,
# aria-labelledby, the label, else the text) among the controls on screen.
DRIVER = r"""
globalThis.driver ??= {
  shown(element) { return !element.closest("[hidden]") && element.getClientRects().length > 0; },
  nameOf(element) {
    const label = element.getAttribute("aria-label");
    if (label) return label.trim();
    const by = element.getAttribute("aria-labelledby");
    if (by) return by.split(/\s+/).map((id) => document.getElementById(id)?.textContent ?? "").join(" ").trim();
    if (element.labels && element.labels.length) return [...element.labels].map((l) => l.textContent).join(" ").trim();
    return element.textContent.trim();
  },
  controls(name, uid) {
    const root = uid ? document.querySelector(`li[data-uid="${CSS.escape(uid)}"]`) : document;
    if (!root) return [];
    return [...root.querySelectorAll("button, input, select, a")].filter((e) => this.shown(e) && this.nameOf(e) === name);
  },
  one(name, uid) {
    const found = this.controls(name, uid);
    if (found.length !== 1) throw new Error(`${found.length} controls named ${name}` + (uid ? ` in login ${uid}` : ""));
    return found[0];
  },
  click(name, uid) {
    const control = this.one(name, uid);
    if (control.disabled) throw new Error(`${name} is disabled`);
    control.click();
    return true;
  },
  set(name, value) {
    const control = this.one(name);
    control.value = value;
    control.dispatchEvent(new Event("change", { bubbles: true }));
    return control.value;
  },
  section() {
    return [...document.querySelectorAll("main, section")].filter((s) => !s.hidden).map((s) => s.id).join(" ");
  },
};
true
"""


class Popup:
    """The extension's popup, opened as a page for one tab."""

    def __init__(self, page: Page):
        self.page = page
        page.wait_until("document.readyState === 'complete'")
        page.evaluate(DRIVER)

    def _call(self, method: str, *args):
        return self.page.evaluate(f"driver.{method}({', '.join(json.dumps(a) for a in args)})")

    def click(self, name: str, login: str | None = None) -> None:
        self._call("click", name, login)

    def set(self, name: str, value: str) -> None:
        assert self._call("set", name, value) == value

    def has(self, name: str, login: str | None = None) -> bool:
        return self.page.evaluate(f"driver.controls({json.dumps(name)}, {json.dumps(login)}).length") == 1

    def wait_section(self, section: str, timeout: float = 30.0) -> None:
        try:
            self.page.wait_until(f"driver.section() === {json.dumps(section)}", timeout)
        except Exception:
            raise AssertionError(f"the popup shows {self._call('section')!r}, not {section!r}; "
                                 f"it says {self.text('message')!r}") from None

    def text(self, element_id: str) -> str:
        return self.page.evaluate(f"document.getElementById({json.dumps(element_id)}).textContent")

    def wait_message(self, part: str, timeout: float = 30.0) -> str:
        try:
            self.page.wait_until(f"document.getElementById('message').textContent.includes({json.dumps(part)})", timeout)
        except Exception:
            raise AssertionError(f"the popup says {self.text('message')!r}, not {part!r}") from None
        return self.text("message")

    def shown_logins(self, list_id: str) -> list[str]:
        return self.page.evaluate(f"[...document.querySelectorAll('#{list_id} li[data-uid]')].map((li) => li.dataset.uid)")

    def close(self) -> None:
        self.page.close()


# --- the extension in a browser -----------------------------------------------------

# Reads the clipboard from an extension page, which may (clipboardRead).
READ_CLIPBOARD = """navigator.clipboard.readText().catch(() => {
  const area = document.createElement("textarea");
  document.body.append(area);
  area.focus();
  document.execCommand("paste");
  const text = area.value;
  area.remove();
  return text;
})"""


class InstalledExtension:
    """The packaged extension installed in one running browser, with what a
    test needs of it; ChromiumExtension and FirefoxExtension differ only in
    how they start the browser and reach the extension's pages."""

    name = ""
    base = ""
    browser = None   # the kit's Chromium or Firefox

    def __init__(self):
        self._helper = None

    def open_page(self, url: str):
        return self.browser.open_page(url)

    def open(self, path: str):
        page = self.open_page(self.base + path)
        page.wait_until("document.readyState === 'complete'")
        return page

    def helper(self):
        """An extension page for asking the browser's extension API."""
        if self._helper is None:
            self._helper = self.open("popup/popup.html?tab=-1")
        return self._helper

    def api(self, expression: str):
        """Evaluates `expression` in the helper page, with `api` the extension API namespace."""
        return self.helper().evaluate(f"(() => {{ const api = globalThis.browser ?? chrome; return {expression}; }})()")

    def tab_id(self, url: str) -> int:
        ids = self.api(f"api.tabs.query({{}}).then((tabs) => tabs.filter((t) => t.url === {json.dumps(url)}).map((t) => t.id))")
        assert len(ids) == 1, f"{len(ids)} tabs show {url}"
        return ids[0]

    def popup(self, tab_id: int) -> Popup:
        return Popup(self.open(f"popup/popup.html?tab={tab_id}"))

    def wait_badge(self, text: str, tab_id: int | None = None) -> None:
        """Waits until the badge shows `text` (the icon follows the state a moment later)."""
        details = "{}" if tab_id is None else f"{{tabId: {tab_id}}}"
        self.helper().wait_until(f"(globalThis.browser ?? chrome).action.getBadgeText({details}).then((t) => t === {json.dumps(text)})",
                                 10.0)

    def clipboard(self) -> str:
        return self.helper().evaluate(READ_CLIPBOARD)

    def open_login_page(self, url: str):
        page = self.open_page(url)
        page.wait_until("typeof fieldValues === 'function' || typeof frameSeen !== 'undefined'")
        return page

    def close(self) -> None:
        self.browser.close()


class ChromiumExtension(InstalledExtension):
    name = "chromium"

    def __init__(self, profile_dir: Path, package: Path):
        super().__init__()
        self.browser = Chromium(profile_dir)
        try:
            folder = unpacked(package, Path(profile_dir).with_name("unpacked"))
            self.id = self.browser.send("Extensions.loadUnpacked", path=str(folder))["id"]
        except BaseException:
            self.browser.close()
            raise
        self.base = f"chrome-extension://{self.id}/"

    def attach_worker(self) -> Page:
        """The service worker (woken first) as a target to send commands to;
        detach its `session_id` when done."""
        self.api("api.runtime.sendMessage({type: 'get-state'}).then(() => true)")
        targets = self.browser.send("Target.getTargets")["targetInfos"]
        worker = next(t for t in targets if t["type"] == "service_worker" and t["url"].startswith(self.base))
        session = self.browser.send("Target.attachToTarget", targetId=worker["targetId"], flatten=True)["sessionId"]
        return Page(self.browser, worker["targetId"], session)

    def background(self, expression: str):
        """Evaluates `expression` in the service worker."""
        worker = self.attach_worker()
        try:
            return worker.evaluate(expression)
        finally:
            self.browser.send("Target.detachFromTarget", sessionId=worker.session_id)

    def controls(self, page) -> list[tuple[str, str]]:
        """(role, accessible name) of every control on `page`, as the browser's
        own accessibility tree has them, in document order."""
        page.send("Accessibility.enable")
        nodes = page.send("Accessibility.getFullAXTree")["nodes"]
        page.send("Accessibility.disable")
        return [(node["role"]["value"], node.get("name", {}).get("value", "")) for node in nodes
                if not node.get("ignored") and node.get("role", {}).get("value") in CONTROL_ROLES]


CONTROL_ROLES = {"button", "textbox", "combobox", "ComboBoxSelect", "link", "spinbutton", "checkbox"}


class FirefoxExtension(InstalledExtension):
    name = "firefox"

    def __init__(self, profile_dir: Path, package: Path):
        super().__init__()
        self.browser = Firefox(profile_dir, extensions=[package])
        try:
            self.base = self.browser.install_extension(package)
        except BaseException:
            self.browser.close()
            raise


BROWSERS = {"chromium": ChromiumExtension, "firefox": FirefoxExtension}


def start_browser(kind: str, tmp_path_factory, packages) -> InstalledExtension:
    binary = CHROMIUM if kind == "chromium" else FIREFOX
    if not os.access(binary, os.X_OK):
        pytest.fail(f"{binary} is missing: run scripts/setup.sh")
    return BROWSERS[kind](tmp_path_factory.mktemp(kind) / "profile", packages[kind])


def wait_values(page, expected: dict[str, str], expression: str = "fieldValues()") -> dict:
    """Waits until the fields named in `expected` hold those values; returns
    what `expression` gives then (or at the deadline)."""
    check = (f"(() => {{ const v = {expression}; const want = {json.dumps(expected)}; "
             "return !!v && Object.entries(want).every(([k, x]) => v[k] === x); })()")
    try:
        page.wait_until(check, 10.0)
    except Exception:  # the caller's assertion shows what was there
        pass
    return page.evaluate(expression)


@pytest.fixture(scope="module")
def source_page(tmp_path_factory):
    """A plain page (no extension) served from the extension's source, with
    the modules that use no extension API at hand: `lib.patterns`
    (lib/login_patterns.js) and `lib.cells` (lib/cells.js)."""
    browser = Chromium(tmp_path_factory.mktemp("chromium") / "profile")
    served = LoopbackSite(EXTENSION_SOURCE)
    try:
        page = browser.open_page(f"{served.origin}/lib/")
        page.wait_until("document.readyState === 'complete'")
        page.evaluate("Promise.all([import('/lib/login_patterns.js'), import('/lib/cells.js')])"
                      ".then(([patterns, cells]) => { globalThis.lib = {patterns, cells}; return true; })")
        yield page
    finally:
        browser.close()
        served.close()


# --- the service over a store of logins --------------------------------------------------


@pytest.fixture(scope="module")
def login_sites():
    sites = serve_login_pages()
    yield sites
    sites.close()


@dataclass
class LoginStore:
    """A service over a store whose account holds a login for each origin of
    the login pages: "ann" on the main one, "bob" on the other."""
    account: store.DemoAccount
    main: str    # the origins
    other: str


@pytest.fixture(scope="module")
def login_store(tmp_path_factory, login_sites):
    root = tmp_path_factory.mktemp("root")
    main, other = login_sites.main.origin, login_sites.other.origin
    account = write_store(root, [login("ann", main, "ann"), login("bob", other, "bob", email="bob@example.org")])
    service = signed_in.start_module_service(tmp_path_factory.mktemp("cwd"), root)
    yield LoginStore(account, main, other)
    service.close()


@pytest.fixture
def signed_in_store(login_store):
    """The login store, signed in (again, after a test signed out)."""
    if protocol.Client().call("login_check") != "true":
        sign_in_directly(login_store.account)
    return login_store


@pytest.fixture(scope="module", params=list(BROWSERS))
def extension(request, tmp_path_factory, packages):
    """The packaged extension in each browser in turn."""
    running = start_browser(request.param, tmp_path_factory, packages)
    yield running
    running.close()


def popup_with_logins(extension, url: str, expected: list[str]):
    """The page at `url` in a new tab and the popup for it, once it lists `expected`."""
    page = extension.open_login_page(url)
    popup = extension.popup(extension.tab_id(url))
    popup.wait_section("signed-in")
    popup.page.wait_until(f"document.querySelectorAll('#exact-logins li[data-uid]').length === {len(expected)}")
    assert popup.shown_logins("exact-logins") == expected
    return page, popup
