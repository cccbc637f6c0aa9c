"""Fixtures and helpers of the browser tests: Debian's Chromium driven over its
DevTools pipe, the real gridkey-service over a store written by the Python
reference, and a small loopback web server that serves a page and records
every request it gets.

The end-to-end helpers this builds on own the module name `conftest`, so this
folder has no conftest.py: each test module imports the fixtures it uses.
"""

from __future__ import annotations

import json
import os
import shutil
import sys
import threading
from dataclasses import dataclass
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import pytest
from PIL import Image

BROWSER_DIR = Path(__file__).resolve().parent
REPO = BROWSER_DIR.parent.parent
sys.path.insert(0, str(REPO / "tests" / "e2e"))

import protocol  # noqa: E402
import signed_in  # noqa: E402
from devtools import CHROMIUM, Chromium, Page  # noqa: E402
from reference import store  # noqa: E402

SERVICE = f"http://{protocol.HOST}:{protocol.PORT}"
EXTENSION_DIR = BROWSER_DIR / "extension"
PAGE_DIR = BROWSER_DIR / "page"

ACCOUNT = "browser"
GRID = 4
PICKS = [5, 0, 12, 9]


# One site per complexity, non-ASCII text on the way back, a missing phone.
SITES = [
    signed_in.site("s1", "https://shop.example/login", "salt-1", 1, 16),
    signed_in.site("s2", "https://café.example/shop", "salt-2", 2, 24, username="zoë"),
    signed_in.site("s3", "https://bank.example", "salt-3", 3, 12, phone=None),
]


# --- the service -------------------------------------------------------------


@pytest.fixture(scope="module")
def demo(tmp_path_factory):
    """(storage root, the reference's demo account) for ACCOUNT."""
    root = str(tmp_path_factory.mktemp("root"))
    cells = signed_in.cells(GRID * GRID, 300, seed=97)
    return root, store.make_demo_account(root, ACCOUNT, GRID, cells, SITES, picks=PICKS)


@pytest.fixture(scope="module")
def service(tmp_path_factory, demo):
    root, _ = demo
    running = signed_in.start_module_service(tmp_path_factory.mktemp("cwd"), root)
    yield running
    running.close()


@pytest.fixture(scope="module")
def client(service):
    """The Python side of the protocol, for what the browser must not do."""
    return protocol.Client()


# --- a loopback web server -----------------------------------------------------


@dataclass
class Seen:
    path: str
    headers: dict[str, str]  # names in lower case


class LoopbackSite:
    """Serves `folder` on 127.0.0.1 at a free port and records every request."""

    def __init__(self, folder: Path):
        seen: list[Seen] = []

        class Handler(SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=str(folder), **kwargs)

            def do_GET(self):
                seen.append(Seen(self.path, {k.lower(): v for k, v in self.headers.items()}))
                super().do_GET()

            def end_headers(self):
                # Lets a page of another origin read the answer.
                self.send_header("Access-Control-Allow-Origin", "*")
                super().end_headers()

            def log_message(self, *args):
                pass

        self.seen = seen
        self._server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self._server.server_address[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def close(self) -> None:
        self._server.shutdown()
        self._server.server_close()


@pytest.fixture(scope="module")
def web_site():
    served = LoopbackSite(PAGE_DIR)
    yield served
    served.close()


# --- the browser ------------------------------------------------------------------


@pytest.fixture(scope="module")
def browser(tmp_path_factory):
    if not os.access(CHROMIUM, os.X_OK):
        pytest.fail(f"{CHROMIUM} is missing: run scripts/setup.sh")
    running = Chromium(tmp_path_factory.mktemp("chromium") / "profile")
    yield running
    running.close()


def load_extension(browser: Chromium, folder: Path, host_permissions: list[str]) -> str:
    """Copies the test extension to `folder` with these host permissions,
    loads it, and returns its id."""
    shutil.copytree(EXTENSION_DIR, folder)
    manifest_path = folder / "manifest.json"
    manifest = json.loads(manifest_path.read_text())
    manifest["host_permissions"] = host_permissions
    manifest_path.write_text(json.dumps(manifest, indent=2))
    return browser.send("Extensions.loadUnpacked", path=str(folder))["id"]


def open_ready(browser: Chromium, url: str, ready: str) -> Page:
    """Opens `url` and waits until the page's script defines `ready`."""
    page = browser.open_page(url)
    page.wait_until(f"typeof {ready} === 'object'")
    return page


# --- screenshots, with either browser's kit ---------------------------------------

# A red bar at the top of the viewport, a green swatch far below it.
SWATCH_PAGE = ("<style>body { margin: 0; } #bar { height: 20px; background: rgb(200, 0, 0); } "
               "#swatch { margin: 1500px 0 0 30px; width: 40px; height: 24px; background: rgb(0, 160, 80); }</style>"
               "<div id=bar></div><div id=swatch></div>")


def check_swatch_screenshots(page, folder: Path) -> None:
    """Screenshots of a page showing SWATCH_PAGE, of the viewport and of the
    swatch scrolled into it, are PNG files of what they show."""
    page.screenshot(folder / "viewport.png")
    page.screenshot(folder / "swatch.png", selector="#swatch")
    with Image.open(folder / "viewport.png") as viewport:
        assert viewport.format == "PNG"
        size = page.evaluate("[innerWidth, innerHeight]")
        assert list(viewport.size) == size, (viewport.size, size)
        corner = viewport.convert("RGB").getpixel((5, 5))
        assert corner == (200, 0, 0), corner
    with Image.open(folder / "swatch.png") as swatch:
        assert swatch.size == (40, 24), swatch.size
        colours = set(swatch.convert("RGB").getdata())
        assert colours == {(0, 160, 80)}, colours
