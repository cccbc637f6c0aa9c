"""The Chromium kit's screenshots: of the viewport and of one element."""

from urllib.parse import quote

from PIL import Image

from browser_kit import browser  # noqa: F401

# A bar at the top of the viewport, a swatch far below it.
PAGE = ("<!doctype html><style>body { margin: 0; } #bar { height: 20px; background: rgb(200, 0, 0); } "
        "#swatch { margin: 1500px 0 0 30px; width: 40px; height: 24px; background: rgb(0, 160, 80); }</style>"
        "<div id=bar></div><div id=swatch></div>")


def test_screenshot_of_the_viewport_and_of_an_element_below_it(browser, tmp_path):
    page = browser.open_page("data:text/html," + quote(PAGE))
    page.wait_until("document.readyState === 'complete'")
    page.screenshot(tmp_path / "viewport.png")
    page.screenshot(tmp_path / "swatch.png", selector="#swatch")
    with Image.open(tmp_path / "viewport.png") as viewport:
        assert viewport.format == "PNG"
        assert list(viewport.size) == page.evaluate("[innerWidth, innerHeight]")
        assert viewport.convert("RGB").getpixel((5, 5)) == (200, 0, 0)
    with Image.open(tmp_path / "swatch.png") as swatch:
        assert swatch.size == (40, 24)
        assert set(swatch.convert("RGB").getdata()) == {(0, 160, 80)}
    page.close()
