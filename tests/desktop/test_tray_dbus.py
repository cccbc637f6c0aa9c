"""The tray over D-Bus: with a StatusNotifierWatcher on the session bus the
service registers a StatusNotifierItem, and "Quit" in its exported menu ends
the service with status 0."""

from __future__ import annotations

import importlib.util
import json
import os
import signal
import subprocess
import sys

import pytest

from desktop_kit import (DESKTOP_DIR, ICON, PORT, SERVICE_BINARY, require,
                         wait_until_port_free)


def test_item_registers_and_its_menu_quits_the_service(display, tmp_path):
    require("dbus-run-session")
    for module in ("dbus", "gi"):
        if importlib.util.find_spec(module) is None:
            pytest.skip(f"desktop test needs python3-{module} (run scripts/setup.sh)")
    (tmp_path / "icon.ico").write_bytes(ICON.read_bytes())
    wait_until_port_free(PORT)
    # GTK's accessibility bridge would have the session bus start the
    # accessibility bus, whose daemons outlive the session and keep its
    # output open; the tray's own behaviour does not depend on them.
    env = {**display.env(), "NO_AT_BRIDGE": "1"}
    out, err = tmp_path / "session.out", tmp_path / "session.err"
    with out.open("w") as out_file, err.open("w") as err_file:
        session = subprocess.Popen(
            ["dbus-run-session", "--", sys.executable, str(DESKTOP_DIR / "sni_session.py"),
             str(SERVICE_BINARY), str(tmp_path)],
            env=env, stdout=out_file, stderr=err_file, start_new_session=True)
        try:
            session.wait(timeout=120)
        finally:
            # whatever the session started and left behind goes with it
            try:
                os.killpg(session.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            session.wait()
    reports = [line for line in out.read_text().splitlines() if line.startswith("{")]
    assert reports, err.read_text()
    report = json.loads(reports[-1])

    assert report["registered"], report
    assert report["status"] == "Active"
    assert report["icon_size"] == [64, 64]  # icon.ico converted for the host to read
    assert report["menu"] == ["Quit"]
    assert not report["tooltip"]
    assert report["share_key_before_quit"]
    assert report["exit_status"] == 0, report["stderr"]
    assert report["stderr"] == ""
