"""The browser extension's figures, in headless Chromium against the real
service, run by hand in a network namespace of its own (it takes ports 7705
and more):

    bash scripts/build.sh build --target gridkey-service
    unshare -n sh -c 'ip link set lo up; /usr/bin/python3 bench/extension_bench.py [BUILD]'

- popup opened -> logins of the page listed, signed in to 10,000 sites:
  median and p95 over 20 openings, and the part of it spent waiting for the
  service's answers (from sending each /js_request to its answer, as the
  service worker's network events time it);
- a login chosen -> its fields filled: median over 20;
- images_req -> grid shown, for the 8 x 8 demo grid of pictures and for a
  64 x 64 grid of random cells (an answer of megabytes), with the longest the
  popup's event loop was held up meanwhile (how responsive it stayed);
- the size of each package, and the service worker's JavaScript heap after a
  sign-in.
"""

import base64
import os
import random
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "browser"))
BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("GRIDKEY_BUILD", ROOT / "build")).resolve()
os.environ["GRIDKEY_BUILD"] = str(BUILD)

from browser_kit import protocol, signed_in  # noqa: E402  (and tests/e2e on the path)
from extension_kit import ChromiumExtension, serve_login_pages  # noqa: E402
from reference import store  # noqa: E402

OPENINGS = 20
FILLS = 20
SITES = 10_000
PICKS = [5, 18, 43, 60]
DEMO_PICTURES = ROOT / "resources" / "demo-pictures"

# Counts how long the event loop was held up: a 5 ms timer that notes the
# longest gap between two of its runs.
HEARTBEAT = """(() => {
  globalThis.beat ??= (() => {
    const beat = { last: performance.now(), worst: 0 };
    setInterval(() => { const now = performance.now(); beat.worst = Math.max(beat.worst, now - beat.last); beat.last = now; }, 5);
    return beat;
  })();
  beat.worst = 0;
  beat.last = performance.now();
  return true;
})()"""


def marks(page, name):
    return page.evaluate(f"performance.getEntriesByName({name!r}).map((e) => e.startTime)")


def p95(values):
    ordered = sorted(values)
    return ordered[max(0, round(0.95 * len(ordered)) - 1)]


def write_stores(root, origin):
    """Account "bench": the demo's 8 x 8 pictures, 10,000 sites of which three
    are the login page's. Account "random64": 64 x 64 random cells."""
    pictures = sorted(DEMO_PICTURES.glob("*.png"))[:64]
    cells = [base64.b64encode(p.read_bytes()).decode() for p in pictures]
    if len(cells) < 64:
        cells += signed_in.cells(64 - len(cells), 4000, seed=3)
    sites = [signed_in.site(f"page-{i}", f"{origin}/login/{i}", f"salt-page-{i}", 1, 20) for i in range(3)]
    sites += [signed_in.site(f"site-{i:05d}", f"https://site-{i:05d}.example/login", f"salt-{i}", 1, 20)
              for i in range(SITES - len(sites))]
    bench = store.make_demo_account(str(root), "bench", 8, cells, sites, picks=PICKS, folder="device")
    rng = random.Random(7)
    big = [base64.b64encode(rng.randbytes(3000)).decode() for _ in range(64 * 64)]
    store.make_demo_account(str(root), "random64", 64, big, [], picks=PICKS, folder="device")
    store.write_index(str(root), {"accounts": ["bench", "random64"]})
    return bench


class WorkerNetwork:
    """The service worker's requests to the service, timed by its network events."""

    def __init__(self, extension):
        self.browser = extension.browser
        self.worker = extension.attach_worker()
        self.session = self.worker.session_id
        self.worker.send("Network.enable")

    def start(self):
        self.browser.events.clear()

    def service_ms(self):
        """The waits for /js_request answers since start(), added up."""
        total = 0.0
        for event in self.browser.events:
            if event.get("sessionId") != self.session or event["method"] != "Network.responseReceived":
                continue
            response = event["params"]["response"]
            if "/js_request" in response["url"] and response.get("timing"):
                timing = response["timing"]
                total += timing["receiveHeadersEnd"] - timing["sendEnd"]
        return total


def main():
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        packs = folder / "packs"
        subprocess.run(["bash", str(ROOT / "scripts" / "package-extension.sh"), "--out", str(packs)],
                       check=True, stdout=subprocess.DEVNULL)
        pages = serve_login_pages()
        print(f"writing the stores ({SITES} sites, a 64 x 64 grid)...", flush=True)
        account = write_stores(folder / "root", pages.main.origin)
        service = signed_in.start_module_service(folder / "cwd", folder / "root")
        try:
            (folder / "chromium").mkdir()
            extension = ChromiumExtension(folder / "chromium" / "profile", packs / "gridkey-chromium.zip")
            try:
                run(extension, pages, account, packs)
            finally:
                extension.close()
        finally:
            service.close()
            pages.close()


def run(extension, pages, account, packs):
    client = protocol.Client()
    assert signed_in.sign_in(client, "bench", PICKS, "device") == account.result_text
    url = f"{pages.main.origin}/plain.html"
    page = extension.open_login_page(url)
    tab = extension.tab_id(url)
    network = WorkerNetwork(extension)

    # Popup opened -> logins listed.
    listed, loaded, waited, answered, ready = [], [], [], [], []
    for opening in range(OPENINGS + 1):
        network.start()
        popup = extension.popup(tab)
        popup.page.wait_until("performance.getEntriesByName('logins-listed').length > 0")
        if opening > 0:  # the first one warms the worker up
            listed.append(marks(popup.page, "logins-listed")[0])
            loaded.append(marks(popup.page, "state-asked")[0])
            answered.append(marks(popup.page, "state-answered")[0])
            ready.append(marks(popup.page, "popup-ready")[0])
            waited.append(network.service_ms())
        shown = popup.shown_logins("exact-logins")
        assert shown == ["page-0", "page-1", "page-2"], shown
        if opening < OPENINGS:
            popup.close()
    print(f"popup opened -> logins listed ({SITES} sites): median {statistics.median(listed):.1f} ms, "
          f"p95 {p95(listed):.1f} ms over {OPENINGS}; of it (medians) the popup page loading "
          f"{statistics.median(loaded):.1f} ms, then waiting for the service's answers "
          f"{statistics.median(waited):.1f} ms, the rest in the extension; the background's answer came at "
          f"{statistics.median(answered):.1f} ms, the popup's modules were ready at {statistics.median(ready):.1f} ms")

    # A login chosen -> fields filled.
    popup.page.send("Page.bringToFront")
    filled = []
    for fill in range(FILLS + 1):
        before = len(marks(popup.page, "fill-answered"))
        popup.click("Fill", login="page-0")
        popup.page.wait_until(f"performance.getEntriesByName('fill-answered').length > {before}")
        asked, answered = marks(popup.page, "fill-asked")[-1], marks(popup.page, "fill-answered")[-1]
        if fill > 0:
            filled.append(answered - asked)
    assert page.evaluate("fieldValues().username") != ""
    print(f"login chosen -> fields filled: median {statistics.median(filled):.1f} ms over {FILLS}")
    popup.close()

    # The background's heap after a sign-in and a look at the page.
    worker = network.worker
    worker.send("HeapProfiler.enable")
    worker.send("HeapProfiler.collectGarbage")
    heap = worker.send("Runtime.getHeapUsage")
    print(f"service worker heap after sign-in: {heap['usedSize'] / 1024:.0f} KiB used of {heap['totalSize'] / 1024:.0f} KiB")

    # images_req -> grid shown.
    assert client.call("logout") == "logged_out"
    popup = extension.popup(tab)
    popup.wait_section("signed-out")
    popup.page.send("Page.bringToFront")
    for account_id, size, times in (("bench", 8, 5), ("random64", 64, 3)):
        shown, held = [], []
        for _ in range(times):
            before = len(marks(popup.page, "grid-shown"))
            popup.page.evaluate(HEARTBEAT)
            popup.set("Account", account_id)
            popup.page.wait_until(f"performance.getEntriesByName('grid-shown').length > {before}", 120.0)
            shown.append(marks(popup.page, "grid-shown")[-1] - marks(popup.page, "grid-asked")[-1])
            held.append(popup.page.evaluate("beat.worst"))
            cells = popup.page.evaluate("document.querySelectorAll('#grid button').length")
            assert cells == size * size, cells
        print(f"images_req -> grid shown, {size} x {size}: median {statistics.median(shown):.0f} ms over {times}; "
              f"the popup's event loop held up at most {max(held):.0f} ms meanwhile")
    popup.close()

    for pack in sorted(packs.iterdir()):
        print(f"{pack.name}: {pack.stat().st_size / 1024:.1f} KiB")


if __name__ == "__main__":
    main()
