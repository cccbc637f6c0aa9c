"""`gridkey store` from the command line: the files it writes, what it refuses
without touching a file, and an account behind a hardware key, signed in
through the service and through the independent reference."""

import base64
import json
import os
import re
import subprocess

import pytest

import conftest
import protocol
from reference import store
from signed_in import sign_in, start_module_service

GRID = 3
PICKS = [7, 1, 4]
CELLS = ",".join(map(str, PICKS))


def gridkey(*args):
    tool = os.path.join(conftest.BUILD, "gridkey")
    return subprocess.run([tool, "store", *map(str, args)], capture_output=True, text=True, timeout=300)


def succeed(*args):
    done = gridkey(*args)
    assert done.returncode == 0, done.stderr
    return done.stdout


def files_under(*folders):
    found = {}
    for folder in folders:
        for parent, _, names in os.walk(folder):
            for name in names:
                with open(os.path.join(parent, name), "rb") as f:
                    found[os.path.join(parent, name)] = f.read()
    return found


@pytest.fixture(scope="module")
def root(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("store") / "root")  # init creates it
    succeed("init", path)
    return path


@pytest.fixture(scope="module")
def drive(tmp_path_factory):
    return str(tmp_path_factory.mktemp("drive"))


@pytest.fixture(scope="module")
def keyed(root, drive):
    """Account "keyed" behind a hardware key on `drive`, with one site; returns add-account's output."""
    out = succeed("add-account", root, "keyed", "--grid", GRID, "--cells", CELLS, "--hardware-key", drive)
    succeed("add-site", root, "keyed", "--cells", CELLS, "--key-dir", drive, "--url", "https://keyed.example",
            "--email", "k@example.org", "--complexity", "2", "--length", "24")
    return out


def key_text(drive, account_id):
    entries = store.read_json_file(os.path.join(drive, store.KEY_FILE_NAME))["accounts"]
    return next(e["key"] for e in entries if e["id"] == account_id)


def test_written_files_have_the_members_and_types_the_service_reads(root, drive, keyed):
    assert "cells: 7,1,4" in keyed and "folder: device" in keyed
    settings = store.settings_dir(root, "keyed")
    profile = store.read_json_file(settings + "profile.json")
    assert {k: profile[k] for k in ("account", "config", "set", "set_new_pass", "grid", "extensionVer")} == {
        "account": True, "config": True, "set": True, "set_new_pass": False, "grid": GRID, "extensionVer": 2}
    assert all(re.fullmatch(r"[0-9]+", profile[mask]) for mask in ("mask_one", "mask_two"))
    assert isinstance(profile["sa"], str) and len(json.dumps(profile["sa"])) >= 8
    assert re.fullmatch(r"[0-9a-f]{32}", profile["tag"]) and isinstance(profile["iv"], str)
    assert type(profile["len"]) is int
    credentials = store.read_json_file(settings + "credentials.json")
    assert len(credentials["data"]) == 2 * profile["len"]

    grid_cells = store.read_json_file(settings + "%dmatrix.json" % GRID)["base64Grid"]
    assert len(grid_cells) == GRID * GRID and len(set(grid_cells)) == GRID * GRID
    for cell in grid_cells:
        assert len(cell) >= 1000 and base64.b64decode(cell, validate=True)

    assert store.read_json_file(store.account_dir(root, "keyed") + "/device/profile.json") == {"hardware_key": 1}
    assert re.fullmatch(r"[0-9a-f]{32}", key_text(drive, "keyed"))
    assert "keyed" in store.read_json_file(os.path.join(root, "index.json"))["accounts"]


def test_reference_opens_the_list_with_the_key_only(root, drive, keyed):
    result = json.loads(store.sign_in(root, "keyed", PICKS, key_text(drive, "keyed")))
    assert result["extension_ver"] == 2
    [site] = result["data"]
    assert (site["url"], site["email"], site["complexity"], site["passLength"]) == (
        "https://keyed.example", "k@example.org", 2, 24)
    assert store.sign_in(root, "keyed", PICKS) == "incorrect"


def test_service_signs_in_only_while_the_drive_is_listed(tmp_path_factory, root, drive, keyed):
    bin_dir = str(tmp_path_factory.mktemp("bin"))
    store.write_fake_lsblk(bin_dir, [(False, "/"), (True, drive)])
    service = start_module_service(tmp_path_factory.mktemp("cwd"), root,
                                   {"PATH": bin_dir + os.pathsep + os.environ["PATH"]})
    try:
        client = protocol.Client()
        answer = sign_in(client, "keyed", list(reversed(PICKS)), folder="device")
        assert answer == store.sign_in(root, "keyed", PICKS, key_text(drive, "keyed"))
        store.write_fake_lsblk(bin_dir, [(False, "/"), (True, None)])  # the drive is pulled out
        assert sign_in(client, "keyed", PICKS, folder="device") == "usb_fail"
    finally:
        service.close()


@pytest.mark.parametrize("args, message", [
    (["add-site", "{root}", "keyed", "--cells", "7,1,5", "--key-dir", "{drive}", "--url", "u"], "do not open"),
    (["add-site", "{root}", "keyed", "--cells", CELLS, "--key-dir", "{empty}", "--url", "u"], "hardware key"),
    (["add-site", "{root}", "keyed", "--cells", CELLS, "--url", "u", "--pass", "m", "--password", "p"], "excludes"),
    (["add-site", "{root}", "keyed", "--cells", CELLS, "--url", "u", "--complexity", "4"], "complexity"),
    (["add-site", "{root}", "keyed", "--cells", CELLS], "url"),
    (["add-site", "{root}", "nobody", "--cells", CELLS, "--url", "u"], "no account"),
    (["add-account", "{root}", "keyed", "--grid", "3", "--cells", "1"], "exists"),
    (["add-account", "{root}", "x", "--cells", "1"], "grid"),
    (["add-account", "{root}", "x", "--grid", "3", "--cells", "1,a"], "cells"),
    (["add-account", "{root}", "x", "--grid", "0", "--cells", "0"], "grid"),
    (["add-account", "{root}", "x", "--grid", "3", "--cells", "9"], "outside"),
    (["add-account", "{root}", "a:b", "--grid", "3", "--cells", "1"], "account ID"),
    (["add-account", "{root}", "x", "--grid", "3", "--cells", "1", "--hardware-key", "{empty}/no"], "not a folder"),
    (["add-account", "{empty}", "x", "--grid", "3", "--cells", "1"], "store init"),
    (["frobnicate"], "subcommand"),
    ([], "subcommand"),
])
def test_refused_commands_fail_clearly_and_change_no_file(tmp_path, root, drive, keyed, args, message):
    empty = str(tmp_path)
    before = files_under(root, drive, empty)
    done = gridkey(*[a.format(root=root, drive=drive, empty=empty) for a in args])
    assert done.returncode != 0
    assert message.lower() in done.stderr.lower()
    assert files_under(root, drive, empty) == before


@pytest.mark.parametrize("subcommand", [[], ["init"], ["add-account"], ["add-site"]])
def test_every_subcommand_explains_itself(subcommand):
    done = gridkey(*subcommand, "--help")
    assert done.returncode == 0 and "Usage" in done.stdout


def test_init_keeps_an_index_it_did_not_write(tmp_path):
    index = tmp_path / "index.json"
    index.write_text('{"owner": "other software"}')
    assert "already" in succeed("init", tmp_path)
    assert "left as it was" in succeed("add-account", tmp_path, "acct", "--grid", "2", "--cells", "0,3")
    assert index.read_text() == '{"owner": "other software"}'
    assert os.path.exists(store.settings_dir(str(tmp_path), "acct") + "profile.json")
