"""The Chromium kit's screenshots: of the viewport and of one element."""

from urllib.parse import quote

from browser_kit import SWATCH_PAGE, browser, check_swatch_screenshots  # noqa: F401


def test_screenshot_of_the_viewport_and_of_an_element_below_it(browser, tmp_path):
    page = browser.open_page("data:text/html," + quote("<!doctype html>" + SWATCH_PAGE))
    page.wait_until("document.readyState === 'complete'")
    check_swatch_screenshots(page, tmp_path)
    page.close()
