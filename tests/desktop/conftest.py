"""Fixtures of the desktop tests; the helpers live in desktop_kit.py."""
from desktop_kit import display, start_service, tray_host  # noqa: F401  (fixtures)
