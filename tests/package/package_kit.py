"""Helpers of the package tests: where the built packages are, and a look at
the service's fixed port from outside (the tests' own, independent of the
programs under test)."""

from __future__ import annotations

import os
import sys
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parent.parent.parent
sys.path.insert(0, str(REPO / "tests"))
sys.path.insert(0, str(REPO / "tests" / "e2e"))

from protocol import PORT, http_get  # noqa: E402
from waiting import wait_for  # noqa: E402,F401  (for the package tests)


def version() -> str:
    """The project's version, from the one place that sets it."""
    for line in (REPO / "CMakeLists.txt").read_text().splitlines():
        if line.startswith("project(gridkey VERSION "):
            return line.split()[2]
    raise AssertionError("CMakeLists.txt sets no project version")


def built(path: Path, how: str) -> Path:
    if not path.exists():
        pytest.fail(f"{path} is missing: run {how} first")
    return path


def share_key_answer(timeout: float = 2.0) -> bytes | None:
    """The body of GET /share_key, or None when nothing answers."""
    try:
        answer = http_get("/share_key", timeout=timeout)
    except OSError:
        return None
    return answer.body if answer is not None and answer.status == 200 else None


def port_listener() -> tuple[int, str] | None:
    """(user ID, socket inode) of the socket listening on 127.0.0.1:PORT."""
    wanted = f"0100007F:{PORT:04X}"
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if fields[1] == wanted and fields[3] == "0A":
                return int(fields[7]), fields[9]
    return None


def listening_process() -> int | None:
    """The process that holds the listening socket (root sees every one)."""
    listener = port_listener()
    if listener is None:
        return None
    link = f"socket:[{listener[1]}]"
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fds = os.listdir(f"/proc/{pid}/fd")
            if any(os.readlink(f"/proc/{pid}/fd/{fd}") == link for fd in fds):
                return int(pid)
        except OSError:
            continue
    return None
