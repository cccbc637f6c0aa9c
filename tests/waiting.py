"""Waiting in the tests for something that happens in another process: a
port that answers, a file that appears, a window that is drawn."""

from __future__ import annotations

import time

import pytest


def wait_for(condition, timeout: float, what: str, interval: float = 0.05):
    """Polls until condition() is truthy and returns its value; fails the
    test, naming `what`, once `timeout` seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            pytest.fail(f"timed out waiting for {what}")
        time.sleep(interval)
