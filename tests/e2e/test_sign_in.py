"""Account selection, sign-in, sign-out and following the stored site list,
against stores that the Python reference writes on its own."""

import json
import os

import pytest

from reference import derive, store
from reference.common import json_text
from signed_in import (cells, copy_account, match_entries, sign_in, signed_out_client, start_with_drives,
                       write_site_list)

GRID = 8
SITES = [
    {"uid": "s1", "url": "https://my-shop-login.example", "email": "a@example.org", "phone": "+100",
     "username": "ann"},
    {"uid": "s2", "url": "https://mail.example", "email": "b@example.org", "phone": "+200", "username": "bob"},
]
HW_KEY = "hw-key-text-0123"


@pytest.fixture(scope="module")
def root(tmp_path_factory):
    return str(tmp_path_factory.mktemp("root"))


@pytest.fixture(scope="module")
def drive(tmp_path_factory):
    return str(tmp_path_factory.mktemp("drive"))


@pytest.fixture(scope="module")
def demo(root):
    """acct1: selectable, grid 8, its matrix written loosely (unsorted, indented, extra members)."""
    grid_cells = cells(GRID * GRID, 300, seed=11)
    account = store.make_demo_account(root, "acct1", GRID, grid_cells, SITES, picks=[9, 0, 63, 27],
                                      extension_ver=7)
    loose = '{\n  "zeta": [3, 1],\n  "base64Grid": %s,\n  "alpha": {"b": 1, "a": "é"}\n}\n' % json.dumps(grid_cells)
    store.write_text(store.settings_dir(root, "acct1") + "%dmatrix.json" % GRID, loose)
    return account


@pytest.fixture(scope="module")
def hw_demo(root, drive):
    return store.make_demo_account(root, "hwacct", 2, cells(4, 200, seed=12), SITES[:1], HW_KEY,
                                   drive_dir=drive)


@pytest.fixture(scope="module")
def running(tmp_path_factory, root, drive, demo, hw_demo):
    service = start_with_drives(tmp_path_factory, root, [(False, "/"), (True, drive)])
    yield service
    service.close()


@pytest.fixture
def client(running):
    return signed_out_client()


def write_selectable_profile(root, account_id, **changes):
    """A profile (and its matrix) that passes the four tests unless `changes` break one."""
    profile = dict(account=True, config=True, set=True, set_new_pass=False, grid=2)
    profile.update(changes)
    profile = {k: v for k, v in profile.items() if v is not None}
    store.write_json(store.settings_dir(root, account_id) + "profile.json", profile)
    store.write_matrix(root, account_id, 2, ["x", "y", "z", "w"])


# ---- images_req ----------------------------------------------------------------------------

def test_selectable_account_answers_its_matrix_sorted_and_compact(client, root, demo):
    answer = client.call("images_req", "acct1")
    matrix = store.read_json_file(store.settings_dir(root, "acct1") + "8matrix.json")
    assert answer == json_text({"matrix": matrix, "matrix_size": GRID})
    assert answer.startswith('{"matrix":{"alpha":{"a":"é","b":1},"base64Grid":["')
    assert answer.endswith('],"zeta":[3,1]},"matrix_size":8}')


UNSELECTABLE = {
    "newpass": dict(set_new_pass=True),
    "strtrue": dict(account="true"),
    "noconfig": dict(config=None),
    "notset": dict(set=False),
    "nullnewpass": dict(set_new_pass=None),
}
# Each invalid ID names a selectable profile that a careless path would reach.
INVALID_IDS = {"..": "dat/settings", "a/b": "accounts/a/b/dat/settings", "": "accounts/dat/settings",
               ".": "accounts/./dat/settings", "c:d": "accounts/c:d/dat/settings",
               "e\\f": "accounts/e\\f/dat/settings"}


def test_unselectable_accounts_and_invalid_ids_leave_the_selection(client, root, demo):
    for account_id, changes in UNSELECTABLE.items():
        write_selectable_profile(root, account_id, **changes)
    for folder in INVALID_IDS.values():
        settings = os.path.join(root, folder) + "/"
        store.write_json(settings + "profile.json", dict(account=True, config=True, set=True,
                                                         set_new_pass=False, grid=2))
        store.write_json(settings + "2matrix.json", {"base64Grid": ["x"]})

    assert client.call("images_req", "acct1").startswith('{"matrix":')
    for account_id in list(UNSELECTABLE) + list(INVALID_IDS):
        assert client.call("images_req", account_id) == "AccountNotSet", account_id
    # Every one of them would make this sign-in fail had it become the selection.
    assert sign_in_selected(client, demo) == demo.result_text


def sign_in_selected(client, demo):
    return client.call("login_gen", demo.login_body)


@pytest.mark.parametrize("body", [5, None, ["acct1"], {"id": "acct1"}])
def test_images_req_body_must_be_a_string(client, running, body):
    assert client.call("images_req", body) is None
    assert client.call("login_check") == "false"


# ---- login_gen ------------------------------------------------------------------------------

@pytest.mark.parametrize("order", [lambda p: p, lambda p: p[::-1]], ids=["picked", "reversed"])
def test_right_cells_in_any_order_sign_in_with_the_reference_secrets(client, demo, order):
    assert client.call("login_check") == "false"
    answer = sign_in(client, "acct1", order(demo.picks))
    assert answer == demo.result_text
    result = json.loads(answer)
    assert result["data"] == demo.data and result["hash_two"] == demo.secrets.hash_two
    assert client.call("login_check") == "true"
    assert client.call("find_login", "shop") == match_entries(demo.data[:1])
    assert client.call("logout") == "logged_out"
    assert client.call("login_check") == "false"


def test_wrong_cells_are_incorrect_and_stay_signed_out(client, demo):
    wrong = demo.picks[:3] + [demo.picks[3] + 1]
    assert sign_in(client, "acct1", wrong) == "incorrect"
    assert client.call("login_check") == "false"
    assert client.call("find_login", "shop") is None


def test_hardware_key_present_signs_in(client, hw_demo):
    assert sign_in(client, "hwacct", hw_demo.picks) == hw_demo.result_text
    assert client.call("login_check") == "true"


def test_hardware_key_absent_is_usb_fail_and_keeps_the_session(client, root, demo, hw_demo):
    # Same cells as hwacct, but the drive's key file has no entry for this account.
    if not os.path.exists(store.account_dir(root, "nokey")):
        copy_account(root, "hwacct", "nokey")
    assert sign_in(client, "acct1", demo.picks) == demo.result_text
    assert sign_in(client, "nokey", hw_demo.picks) == "usb_fail"
    assert client.call("login_check") == "true"
    assert client.call("find_login", "shop") == match_entries(demo.data[:1])


@pytest.mark.parametrize("data", [
    {"folder": "vault", "pass": [0, 1, 2, GRID * GRID]},
    {"folder": "vault", "pass": [0, -1]},
    {"folder": "vault", "pass": [0, 1.0]},
    {"folder": "vault", "pass": ["0"]},
    {"folder": "vault", "pass": [True]},
    {"folder": "vault", "pass": "0,1,2,3"},
    {"folder": "vault"},
    ["vault", [0, 1, 2, 3]],
    None,
    {"folder": "../../acct1/dat/vault", "pass": [9, 0, 63, 27]},  # refused inside the derivation
], ids=["past-end", "negative", "float", "text", "bool", "pass-text", "no-pass", "data-array", "no-data",
        "folder-escape"])
def test_bad_sign_in_input_abandons(client, demo, data):
    assert client.call("images_req", "acct1").startswith('{"matrix":')
    body = {} if data is None else {"data": data}
    assert client.call("login_gen", body) is None
    assert client.call("login_check") == "false"


def test_login_gen_before_any_selection_abandons(client, demo):
    assert client.call("login_gen", demo.login_body) is None
    assert client.call("login_check") == "false"


# ---- data_version ----------------------------------------------------------------------------

def site(uid, url):
    return {"uid": uid, "url": url, "email": uid + "@example.org", "phone": "1", "username": uid}


@pytest.fixture
def versioned(client, root, demo):
    """Signed in to an account whose stored list is at version 7; returns a writer of new versions."""
    if not os.path.exists(store.account_dir(root, "versions")):
        copy_account(root, "acct1", "versions")

    def write(version, sites, secrets=demo.secrets):
        return write_site_list(root, "versions", secrets, sites, version)

    first = write(7, [site("v7", "https://seven.example")])
    assert json.loads(sign_in(client, "versions", demo.picks))["data"] == first
    return write


def test_equal_versions_answer_false_and_keep_the_list(client, versioned):
    assert client.call("data_version") == "false"
    assert client.call("login_check") == "true"
    assert client.call("find_login", "example") == match_entries([site("v7", "https://seven.example")])


@pytest.mark.parametrize("versions", [[8], [9, 10], [99, 100, 1000]], ids=str)
def test_newer_versions_reload_the_list_once(client, demo, versioned, versions):
    for version in versions:
        sites = versioned(version, [site("v%d" % version, "https://n%d.example" % version)])
        assert client.call("data_version") == "false"
        assert client.call("find_login", "example") == match_entries(sites)
    # Same stored version, a list that no longer opens: it must not be read again.
    versioned(versions[-1], [site("x", "https://x.example")], secrets=derive.SignIn(
        cells=[], hash_one="other", hash_three="other"))
    assert client.call("data_version") == "false"
    assert client.call("login_check") == "true"
    assert client.call("find_login", "example") == match_entries(sites)


@pytest.mark.parametrize("stored", [6, 0])
def test_older_stored_version_signs_out(client, versioned, stored):
    versioned(stored, [site("old", "https://old.example")])
    assert client.call("data_version") == "login_err"
    assert client.call("login_check") == "false"
    assert client.call("find_login", "example") is None


def test_newer_list_that_no_longer_opens_signs_out(client, versioned):
    versioned(8, [site("x", "https://x.example")], secrets=derive.SignIn(
        cells=[], hash_one="other", hash_three="other"))
    assert client.call("data_version") == "login_err"
    assert client.call("login_check") == "false"
