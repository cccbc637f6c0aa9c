"""Headless Firefox driven over WebDriver BiDi.

Firefox serves BiDi on a websocket at ws://127.0.0.1:PORT/session, one JSON
message each way per command. As with the Chromium kit, everything runs on
the calling thread: a command blocks until its answer arrives, and the events
read on the way are kept in `events`.

An extension page's origin is moz-extension://UUID, where Firefox draws the
UUID at install and BiDi does not tell it. The kit therefore pins one UUID per
add-on id in the profile's user.js before Firefox starts: every extension the
browser will install is named when it is made.

    with Firefox(profile_dir, extensions=[folder]) as browser:
        base = browser.install_extension(folder)       # "moz-extension://UUID/"
        page = browser.open_page(base + "page.html")
        page.evaluate("1 + 1")                         # 2
        page.screenshot(tmp_path / "page.png")
"""

from __future__ import annotations

import asyncio
import base64
import itertools
import json
import math
import os
import re
import subprocess
import time
import uuid
import zipfile
from pathlib import Path

import websockets

FIREFOX = os.environ.get("GRIDKEY_FIREFOX", "/usr/bin/firefox-esr")

COMMAND_TIMEOUT = 30.0
START_TIMEOUT = 60.0

# Port 0: Firefox binds a free port and names it on standard error.
LISTENING = re.compile(rb"WebDriver BiDi listening on (ws://127\.0\.0\.1:\d+)")


# WebDriver's code points for the keys that type no character
KEYS = {"Tab": "\ue004", "Enter": "\ue007", "ArrowLeft": "\ue012", "ArrowUp": "\ue013",
        "ArrowRight": "\ue014", "ArrowDown": "\ue015"}


class BiDiError(Exception):
    pass


def extension_id(folder_or_xpi: Path) -> str:
    """The add-on id from the manifest's browser_specific_settings.gecko.id."""
    path = Path(folder_or_xpi)
    if path.is_dir():
        manifest = json.loads((path / "manifest.json").read_text(encoding="utf-8"))
    else:
        with zipfile.ZipFile(path) as archive:
            manifest = json.loads(archive.read("manifest.json"))
    try:
        return manifest["browser_specific_settings"]["gecko"]["id"]
    except (KeyError, TypeError):
        raise BiDiError(f"{path}: the manifest has no browser_specific_settings.gecko.id") from None


class Firefox:
    """One browser process with a fresh profile in `profile_dir`; the add-ons
    in `extensions` (folders or .xpi files) get their UUIDs pinned."""

    def __init__(self, profile_dir: Path, extensions: tuple | list = ()):
        profile = Path(profile_dir)
        profile.mkdir(parents=True, exist_ok=True)
        self.uuids = {extension_id(path): str(uuid.uuid4()) for path in extensions}
        # The pref holds JSON, written as a JS string literal.
        (profile / "user.js").write_text(
            f'user_pref("extensions.webextensions.uuids", {json.dumps(json.dumps(self.uuids))});\n'
            'user_pref("devtools.console.stdout.content", true);\n'
            'user_pref("devtools.console.stdout.chrome", true);\n',
            encoding="utf-8")
        self._log = open(profile.with_suffix(".log"), "wb", buffering=0)
        # --remote-allow-system-access lets a tab navigate to moz-extension:// pages.
        self.process = subprocess.Popen(
            [FIREFOX, "--headless", "--remote-debugging-port=0", "--remote-allow-system-access",
             "--profile", str(profile), "about:blank"],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log)
        self._ids = itertools.count(1)
        self._loop = asyncio.new_event_loop()
        self._socket = None
        self.events: list[dict] = []
        try:
            address = f"{self._address()}/session"

            async def connect():  # inside the loop: websockets takes the running one
                return await websockets.connect(address, max_size=None)

            self._socket = self._run(connect(), COMMAND_TIMEOUT, "the websocket")
            self.send("session.new", timeout=START_TIMEOUT, capabilities={})
        except BaseException:
            self.close()
            raise

    @property
    def log_path(self) -> str:
        """Firefox's output, where the console and uncaught errors of every
        page, extension pages and background scripts included, also go
        (BiDi's log events leave extension pages out)."""
        return self._log.name

    def log_text(self) -> str:
        return Path(self.log_path).read_text(encoding="utf-8", errors="replace")

    def _address(self) -> str:
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            found = LISTENING.search(Path(self.log_path).read_bytes())
            if found:
                return found.group(1).decode()
            if self.process.poll() is not None:
                raise BiDiError(f"Firefox ended with status {self.process.returncode} (see {self.log_path})")
            time.sleep(0.1)
        raise BiDiError(f"Firefox did not open its BiDi port within {START_TIMEOUT} s (see {self.log_path})")

    def __enter__(self) -> "Firefox":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def close(self) -> None:
        """Ends the browser with browser.close (a signal leaves its child
        processes complaining), killing it if it does not go."""
        if self._loop.is_closed():
            return
        if self.process.poll() is None and self._socket is not None:
            try:
                self.send("browser.close", timeout=5.0)
            except BiDiError:
                pass  # the socket may close before the answer is sent
        try:
            self.process.wait(10.0)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        if self._socket is not None:
            self._run(self._socket.close(), 5.0, "closing the websocket", check=False)
            self._socket = None
        self._loop.close()
        self._log.close()

    # --- messages ----------------------------------------------------------

    def _run(self, coroutine, timeout: float, what: str, check: bool = True):
        try:
            return self._loop.run_until_complete(asyncio.wait_for(coroutine, timeout))
        except asyncio.TimeoutError:
            if check:
                raise BiDiError(f"no answer for {what} within {timeout} s") from None
        except (OSError, websockets.exceptions.WebSocketException) as error:
            if check:
                raise BiDiError(f"Firefox is gone while waiting for {what}: {error} (see {self.log_path})") from None

    def send(self, method: str, timeout: float = COMMAND_TIMEOUT, **params) -> dict:
        """Sends one command and returns its result; an error answer raises."""
        message_id = next(self._ids)

        async def exchange():
            await self._socket.send(json.dumps({"id": message_id, "method": method, "params": params}))
            while True:
                message = json.loads(await self._socket.recv())
                if message.get("id") == message_id:
                    return message
                if message.get("type") == "event":
                    self.events.append(message)

        answer = self._run(exchange(), timeout, method)
        if answer.get("type") == "error":
            raise BiDiError(f"{method}: {answer.get('error')}: {answer.get('message')}")
        return answer["result"]

    # --- extensions and pages ------------------------------------------------

    def install_extension(self, folder_or_xpi: Path) -> str:
        """Installs a temporary add-on (unsigned is fine) and returns the base
        url of its pages, "moz-extension://UUID/"."""
        path = Path(folder_or_xpi).resolve()
        addon_id = extension_id(path)
        if addon_id not in self.uuids:
            raise BiDiError(f"{addon_id} was not named when this Firefox was started, so its UUID is unknown")
        kind = "path" if path.is_dir() else "archivePath"
        self.send("webExtension.install", extensionData={"type": kind, "path": str(path)})
        return f"moz-extension://{self.uuids[addon_id]}/"

    def open_page(self, url: str) -> "Page":
        """A new tab, navigated to `url` and loaded."""
        context = self.send("browsingContext.create", type="tab")["context"]
        page = Page(self, context)
        self.send("browsingContext.navigate", context=context, url=url, wait="complete")
        return page


class Page:
    """One tab (a top-level browsing context)."""

    def __init__(self, browser: Firefox, context: str):
        self.browser = browser
        self.context = context

    def evaluate(self, expression: str, timeout: float = COMMAND_TIMEOUT):
        """The value of `expression` as JSON data (awaited when it is a
        promise); a thrown exception raises BiDiError with its text."""
        outcome = self.browser.send("script.evaluate", timeout=timeout, expression=expression,
                                    target={"context": self.context}, awaitPromise=True, resultOwnership="none")
        if outcome["type"] == "exception":
            raise BiDiError(outcome["exceptionDetails"]["text"])
        return plain_value(outcome["result"])

    def wait_until(self, expression: str, timeout: float = COMMAND_TIMEOUT):
        """Polls until `expression` is truthy (a fresh page has no scripts yet)."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = self.evaluate(expression)
            except BiDiError:
                value = None  # a navigation replaced the realm under us
            if value:
                return value
            if time.monotonic() > deadline:
                raise BiDiError(f"{expression} still false after {timeout} s")
            time.sleep(0.05)

    def navigate(self, url: str) -> None:
        self.browser.send("browsingContext.navigate", context=self.context, url=url, wait="complete")

    def press(self, key: str) -> None:
        """One key pressed and released, as the keyboard would: "Tab",
        "Enter", " ", "ArrowLeft" ... "ArrowDown"."""
        value = KEYS.get(key, key)
        self.browser.send("input.performActions", context=self.context, actions=[
            {"type": "key", "id": "keyboard", "actions": [{"type": "keyDown", "value": value},
                                                          {"type": "keyUp", "value": value}]}])

    def set_viewport(self, width: int, height: int) -> None:
        self.browser.send("browsingContext.setViewport", context=self.context,
                          viewport={"width": width, "height": height}, devicePixelRatio=1)

    def screenshot(self, path: Path, selector: str | None = None) -> None:
        """Writes a PNG of the viewport, or of the first element matching
        `selector` (the whole element, scrolled or not)."""
        params = {"context": self.context}
        if selector is not None:
            x, y, width, height = self.evaluate(
                f"(() => {{ const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect(); "
                "return [r.x + scrollX, r.y + scrollY, r.width, r.height]; })()")
            params.update(origin="document", clip={"type": "box", "x": x, "y": y, "width": width, "height": height})
        data = self.browser.send("browsingContext.captureScreenshot", **params)["data"]
        Path(path).write_bytes(base64.b64decode(data))

    def close(self) -> None:
        self.browser.send("browsingContext.close", context=self.context)


# BiDi's numbers that JSON cannot hold arrive as strings.
SPECIAL_NUMBERS = {"NaN": math.nan, "-0": -0.0, "Infinity": math.inf, "-Infinity": -math.inf}


def plain_value(remote: dict):
    """A BiDi remote value as Python data: objects and maps become dicts,
    arrays and sets lists; what has no JSON form (a node, a window, a
    function, undefined) becomes None."""
    kind = remote["type"]
    value = remote.get("value")
    if kind == "number":
        return SPECIAL_NUMBERS.get(value, value) if isinstance(value, str) else value
    if kind in ("string", "boolean"):
        return value
    if kind == "bigint":
        return int(value)
    if kind in ("array", "set"):
        return [plain_value(item) for item in value or []]
    if kind in ("object", "map"):
        return {key if isinstance(key, str) else json.dumps(plain_value(key)): plain_value(item)
                for key, item in value or []}
    if kind == "date":
        return value
    return None
