#!/usr/bin/python3
"""Runs inside `dbus-run-session`: plays a StatusNotifierWatcher, starts
gridkey-service, waits for it to register its StatusNotifierItem, reads the
item and its exported menu, chooses "Quit" over D-Bus and reports, as one
JSON object on standard output, what it saw and the service's exit status.

Usage: sni_session.py SERVICE_BINARY WORKING_FOLDER
"""

import json
import os
import struct
import subprocess
import sys
import time
import urllib.request

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"
PROPERTIES = "org.freedesktop.DBus.Properties"


class Watcher(dbus.service.Object):
    """Just enough of the watcher for an item to register with it."""

    def __init__(self, bus):
        super().__init__(bus, WATCHER_PATH)
        self.items = []  # (bus name, object path)

    @dbus.service.method(WATCHER_NAME, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        path = service if service.startswith("/") else "/StatusNotifierItem"
        name = sender if service.startswith("/") else service
        self.items.append((name, path))
        self.StatusNotifierItemRegistered(f"{name}{path}")

    @dbus.service.method(WATCHER_NAME, in_signature="s", out_signature="")
    def RegisterStatusNotifierHost(self, service):
        pass

    @dbus.service.signal(WATCHER_NAME, signature="s")
    def StatusNotifierItemRegistered(self, item):
        pass

    def _properties(self):
        return {
            "RegisteredStatusNotifierItems": dbus.Array([n + p for n, p in self.items], signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(True),
            "ProtocolVersion": dbus.Int32(0),
        }

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self._properties()[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self._properties()


def run_loop_until(condition, timeout):
    context = GLib.MainContext.default()
    deadline = time.monotonic() + timeout
    while not condition() and time.monotonic() < deadline:
        context.iteration(False) or time.sleep(0.02)
    return condition()


def share_key_answers():
    try:
        with urllib.request.urlopen("http://127.0.0.1:7705/share_key", timeout=10) as answer:
            return answer.status == 200 and answer.read().startswith(b"-----BEGIN PUBLIC KEY-----")
    except OSError:
        return False


def png_size(path):
    """(width, height) of a PNG file, or None when there is none."""
    try:
        with open(path, "rb") as image:
            head = image.read(24)
    except OSError:
        return None
    if not head.startswith(b"\x89PNG"):
        return None
    return list(struct.unpack(">II", head[16:24]))


def menu_entries(layout):
    """(id, label) of every entry below the root of a GetLayout answer."""
    _, (_, _, children) = layout
    entries = []
    for child in children:
        item_id, properties, _ = child
        entries.append((int(item_id), str(properties.get("label", ""))))
    return entries


def main():
    binary, folder = sys.argv[1], sys.argv[2]
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    bus.request_name(WATCHER_NAME)
    watcher = Watcher(bus)

    report = {}
    service = subprocess.Popen([binary], cwd=folder, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        report["registered"] = bool(run_loop_until(lambda: watcher.items, 30))
        if not report["registered"]:
            report["bus_names"] = [str(n) for n in bus.list_names()]
        if report["registered"]:
            name, path = watcher.items[0]
            item = bus.get_object(name, path)
            properties = item.GetAll(ITEM_INTERFACE, dbus_interface=PROPERTIES)
            report["status"] = str(properties.get("Status", ""))
            report["icon_name"] = str(properties.get("IconName", ""))
            report["icon_theme_path"] = str(properties.get("IconThemePath", ""))
            report["tooltip"] = properties.get("ToolTip")
            report["icon_size"] = png_size(os.path.join(report["icon_theme_path"],
                                                        report["icon_name"] + ".png"))
            menu = bus.get_object(name, str(properties["Menu"]))
            layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU_INTERFACE)
            entries = menu_entries(layout)
            report["menu"] = [label for _, label in entries]
            # The tray comes up before the service key exists.
            report["share_key_before_quit"] = run_loop_until(share_key_answers, 30)
            quit_ids = [item_id for item_id, label in entries if label == "Quit"]
            if quit_ids:
                try:
                    menu.Event(dbus.Int32(quit_ids[0]), "clicked", dbus.Int32(0, variant_level=1),
                               dbus.UInt32(0), dbus_interface=MENU_INTERFACE)
                except dbus.DBusException:
                    pass  # the service may end before it replies
        report["exit_status"] = service.wait(15)
    except subprocess.TimeoutExpired:
        report["exit_status"] = None
    except dbus.DBusException as failure:
        report["error"] = str(failure)
        report["exit_status"] = None
    finally:
        if service.poll() is None:
            service.kill()
            service.wait()
        report["stderr"] = service.stderr.read().decode(errors="replace")
    print(json.dumps(report, default=str))


if __name__ == "__main__":
    main()
