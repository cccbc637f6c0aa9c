"""Headless Chromium driven over its DevTools pipe.

Chromium reads commands on descriptor 3 and writes answers and events on
descriptor 4, one JSON message each, ended by a NUL byte. Everything here runs
on the calling thread: a command blocks until its answer arrives, and the
events read on the way are kept for `wait_event`.

    with Chromium(profile_dir) as browser:
        extension_id = browser.send("Extensions.loadUnpacked", path=folder)["id"]
        page = browser.open_page(f"chrome-extension://{extension_id}/client.html")
        page.evaluate("1 + 1")                # 2
"""

from __future__ import annotations

import base64
import itertools
import json
import os
import select
import subprocess
import time
from pathlib import Path

CHROMIUM = os.environ.get("GRIDKEY_CHROMIUM", "/usr/lib/chromium/chromium")

# Headless, without the sandbox (the tests run as root) and without anything
# that would reach the network or change between runs.
FLAGS = [
    "--headless=new", "--no-sandbox", "--disable-gpu",
    "--remote-debugging-pipe", "--enable-unsafe-extension-debugging",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--no-first-run", "--no-default-browser-check",
]

COMMAND_TIMEOUT = 30.0


# key -> (Windows virtual key code, code, the text it types)
KEYS = {"Tab": (9, "Tab", ""), "Enter": (13, "Enter", "\r"), " ": (32, "Space", " "),
        "ArrowLeft": (37, "ArrowLeft", ""), "ArrowUp": (38, "ArrowUp", ""),
        "ArrowRight": (39, "ArrowRight", ""), "ArrowDown": (40, "ArrowDown", "")}


class DevToolsError(Exception):
    pass


class Chromium:
    """One browser process with a fresh profile in `profile_dir`."""

    def __init__(self, profile_dir: Path, extra_flags: tuple[str, ...] = ()):
        to_browser_read, self._to_browser = os.pipe()
        self._from_browser, from_browser_write = os.pipe()
        self._log = open(Path(profile_dir).with_suffix(".log"), "wb")
        # bash places the two pipe ends on descriptors 3 and 4, where Chromium
        # expects them, whatever numbers they have here.
        self.process = subprocess.Popen(
            ["/bin/bash", "-c", 'r=$1 w=$2; shift 2; exec "$@" 3<&"$r" 4>&"$w"', "bash",
             str(to_browser_read), str(from_browser_write), CHROMIUM, *FLAGS,
             f"--user-data-dir={profile_dir}", *extra_flags, "about:blank"],
            pass_fds=(to_browser_read, from_browser_write), stdin=subprocess.DEVNULL,
            stdout=self._log, stderr=self._log)
        os.close(to_browser_read)
        os.close(from_browser_write)
        self._ids = itertools.count(1)
        self._pending = b""
        self.events: list[dict] = []

    @property
    def log_path(self) -> str:
        return self._log.name

    def __enter__(self) -> "Chromium":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def close(self) -> None:
        if self.process.poll() is None:
            try:
                self.send("Browser.close", timeout=5.0)
                self.process.wait(5.0)
            except (DevToolsError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        self._log.close()

    # --- messages ----------------------------------------------------------

    def send(self, method: str, session_id: str | None = None, timeout: float = COMMAND_TIMEOUT,
             **params) -> dict:
        """Sends one command and returns its result; an error answer raises."""
        message_id = next(self._ids)
        message = {"id": message_id, "method": method, "params": params}
        if session_id is not None:
            message["sessionId"] = session_id
        data = json.dumps(message).encode("utf-8") + b"\0"
        try:
            while data:
                data = data[os.write(self._to_browser, data):]
        except BrokenPipeError:
            raise DevToolsError(f"Chromium is gone, {method} not sent (see {self.log_path})") from None
        answer = self._read_until(lambda m: m.get("id") == message_id, timeout, method)
        if "error" in answer:
            raise DevToolsError(f"{method}: {answer['error']}")
        return answer.get("result", {})

    def wait_event(self, predicate, timeout: float = COMMAND_TIMEOUT, what: str = "an event") -> dict:
        """The first event, kept or new, for which predicate(event) holds."""
        for event in self.events:
            if predicate(event):
                return event
        return self._read_until(lambda m: "method" in m and predicate(m), timeout, what)

    def _read_until(self, wanted, timeout: float, what: str) -> dict:
        deadline = time.monotonic() + timeout
        while True:
            while b"\0" in self._pending:
                raw, self._pending = self._pending.split(b"\0", 1)
                message = json.loads(raw)
                if "method" in message:
                    self.events.append(message)
                if wanted(message):
                    return message
            left = deadline - time.monotonic()
            if left <= 0:
                raise DevToolsError(f"no answer for {what} within {timeout} s")
            ready, _, _ = select.select([self._from_browser], [], [], left)
            if ready:
                chunk = os.read(self._from_browser, 1 << 16)
                if not chunk:
                    raise DevToolsError(f"Chromium closed its pipe while waiting for {what} "
                                        f"(see {self.log_path})")
                self._pending += chunk

    # --- pages -------------------------------------------------------------

    def open_page(self, url: str) -> "Page":
        target_id = self.send("Target.createTarget", url="about:blank")["targetId"]
        session_id = self.send("Target.attachToTarget", targetId=target_id, flatten=True)["sessionId"]
        page = Page(self, target_id, session_id)
        # Enabled before navigating, so that every request of the page is seen.
        page.send("Network.enable")
        page.send("Page.enable")
        page.send("Page.navigate", url=url)
        return page


class Page:
    """One tab, attached in flat mode: its commands carry its session id."""

    def __init__(self, browser: Chromium, target_id: str, session_id: str):
        self.browser = browser
        self.target_id = target_id
        self.session_id = session_id

    def send(self, method: str, **params) -> dict:
        return self.browser.send(method, self.session_id, **params)

    def evaluate(self, expression: str, timeout: float = COMMAND_TIMEOUT):
        """The value of `expression` (awaited when it is a promise); a thrown
        exception raises DevToolsError with its description."""
        result = self.browser.send("Runtime.evaluate", self.session_id, timeout=timeout,
                                   expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise DevToolsError(details.get("exception", {}).get("description") or details.get("text"))
        return result["result"].get("value")

    def wait_until(self, expression: str, timeout: float = COMMAND_TIMEOUT):
        """Polls until `expression` is truthy (a fresh page has no scripts yet)."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                value = self.evaluate(expression)
            except DevToolsError:
                value = None  # the navigation replaced the context under us
            if value:
                return value
            if time.monotonic() > deadline:
                raise DevToolsError(f"{expression} still false after {timeout} s")
            time.sleep(0.05)

    def press(self, key: str) -> None:
        """One key pressed and released, as the keyboard would: "Tab",
        "Enter", " ", "ArrowLeft" ... "ArrowDown"."""
        code, name, text = KEYS[key]
        self.send("Input.dispatchKeyEvent", type="keyDown" if text else "rawKeyDown", key=key, code=name,
                  windowsVirtualKeyCode=code, text=text)
        self.send("Input.dispatchKeyEvent", type="keyUp", key=key, code=name, windowsVirtualKeyCode=code)

    def set_viewport(self, width: int, height: int) -> None:
        self.send("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1, mobile=False)

    def screenshot(self, path: Path, selector: str | None = None) -> None:
        """Writes a PNG of the viewport, or of the first element matching
        `selector` (the whole element, scrolled or not)."""
        params = {"format": "png"}
        if selector is not None:
            x, y, width, height = self.evaluate(
                f"(() => {{ const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect(); "
                "return [r.x + scrollX, r.y + scrollY, r.width, r.height]; })()")
            params.update(captureBeyondViewport=True,
                          clip={"x": x, "y": y, "width": width, "height": height, "scale": 1})
        data = self.send("Page.captureScreenshot", **params)["data"]
        Path(path).write_bytes(base64.b64decode(data))

    def events(self, method: str) -> list[dict]:
        return [e for e in self.browser.events if e.get("sessionId") == self.session_id and e["method"] == method]

    def wait_event(self, method: str, predicate=lambda params: True, timeout: float = COMMAND_TIMEOUT) -> dict:
        event = self.browser.wait_event(
            lambda e: e.get("sessionId") == self.session_id and e["method"] == method and predicate(e["params"]),
            timeout, method)
        return event["params"]

    def close(self) -> None:
        self.browser.send("Target.closeTarget", targetId=self.target_id)
