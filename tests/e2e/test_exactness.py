"""Inputs at the edges of the formats, each read exactly as written: every
value of a byte object counts, a NUL byte names no file, decimals have no
digit cap, an empty pick still reaches the hardware-key step, and a byte
order mark is no part of JSON."""

import json

import pytest

from reference import derive, store
from reference.common import json_text
from signed_in import cells, sign_in, signed_out_client, start_with_drives

LONGEST = 9223372036854775807  # the largest passLength a record secret holds: 19 digits
SITES = [
    {"uid": "bytes", "url": "https://a.example", "email": "a@x", "phone": "1", "username": "a",
     "complexity": 3, "passLength": LONGEST},
    {"uid": "hex", "url": "https://b.example", "email": "b@x", "phone": "2", "username": "b",
     "complexity": 1, "passLength": LONGEST},
    {"uid": "padded", "url": "https://c.example", "email": "c@x", "phone": "3", "username": "c",
     "complexity": 2, "passLength": 24},
]


@pytest.fixture(scope="module")
def root(tmp_path_factory):
    return str(tmp_path_factory.mktemp("root"))


@pytest.fixture(scope="module")
def long_numbers(root):
    """An account whose third record's inner `len` carries 30 leading zeros."""
    account = store.make_demo_account(root, "long", 2, cells(4, 300, seed=31), SITES)
    stored = [store.seal_site(site, account.secrets.hash_one) for site in SITES]
    stored[2]["encrypted"]["len"] = "0" * 30 + stored[2]["encrypted"]["len"]
    credentials, outer = store.seal_site_list({"passwords": stored}, account.secrets.hash_three, "padded-iv")
    store.write_profile(root, "long", dict(account.profile, **outer))
    store.write_credentials(root, "long", credentials)
    return account


@pytest.fixture(scope="module")
def keyed_without_grid(root):
    """Requires a hardware key that no drive holds; its matrix has no base64Grid."""
    account = store.make_demo_account(root, "keyed", 2, cells(4, 300, seed=32), [], "absent-key")
    store.write_json(store.settings_dir(root, "keyed") + "2matrix.json", {"rows": 2})
    return account


@pytest.fixture(scope="module")
def running(tmp_path_factory, root, long_numbers, keyed_without_grid):
    service = start_with_drives(tmp_path_factory, root, [(False, "/")])
    yield service
    service.close()


@pytest.fixture
def client(running):
    return signed_out_client()


# ---- byte objects --------------------------------------------------------------------------

def test_a_bad_value_under_a_position_given_twice_abandons_even_when_replaced(client):
    envelope = client.envelope("login_check")
    iv = envelope["iv"]
    # "0" and "00" are one position; the valid "00" would be the one kept.
    envelope["iv"] = {"0": "x", "00": iv["0"], **{k: v for k, v in iv.items() if k != "0"}}
    assert client.send(envelope) is None
    envelope["iv"] = {"0": iv["0"], "00": -1, **{k: v for k, v in iv.items() if k != "0"}}
    assert client.send(envelope) is None
    assert client.call("login_check") == "false"


def test_a_name_given_twice_is_one_member_with_its_last_value(client):
    envelope = client.envelope("login_check")
    iv = envelope["iv"]
    # A dict cannot hold a name twice: write the byte object's text by hand.
    members = ['"0":"x"'] + ['"%s":%d' % (k, v) for k, v in iv.items()]
    text = json.dumps(dict(envelope, iv="IV"), separators=(",", ":")).replace('"IV"', "{" + ",".join(members) + "}")
    assert client.send(text) == "false"


# ---- NUL bytes -----------------------------------------------------------------------------------

def test_a_root_with_a_nul_names_no_index(running, client, root):
    path_file = running.cwd / "path.txt"
    try:
        # Cut at the NUL, the index path would name the accounts folder, which exists.
        path_file.write_text(root + "/accounts\0junk", encoding="utf-8")
        assert client.call("sync_status") == "SyncStatusFail"
        assert client.call("profile_req") is None
    finally:
        path_file.write_text(root, encoding="utf-8")
    assert client.call("sync_status") == "SyncStatusSuccess"


def test_an_account_id_with_a_nul_is_not_selectable(client, long_numbers):
    assert client.call("images_req", "long\0") == "AccountNotSet"
    assert client.call("images_req", "long\0/x") == "AccountNotSet"


def test_a_sign_in_folder_with_a_nul_gets_no_answer(client, long_numbers):
    assert client.call("images_req", "long") != "AccountNotSet"
    # Cut at the NUL, the folder profile's path would still name a readable profile.
    body = {"data": {"folder": long_numbers.folder + "/profile.json\0", "pass": long_numbers.picks}}
    assert client.call("login_gen", body) is None
    assert client.call("login_check") == "false"


# ---- long decimals -------------------------------------------------------------------------------

def test_inner_len_with_leading_zeros_opens_the_list(client, root, long_numbers):
    answer = sign_in(client, "long", long_numbers.picks, long_numbers.folder)
    assert answer == store.sign_in(root, "long", long_numbers.picks)
    assert [site["uid"] for site in json.loads(answer)["data"]] == ["bytes", "hex", "padded"]


def test_a_19_digit_length_gives_the_whole_text_or_nothing_by_complexity(client, long_numbers):
    opened = store.opened_sites(SITES)
    sign_in(client, "long", long_numbers.picks, long_numbers.folder)
    whole = derive.site_password(derive.derivation_params(opened[0]), long_numbers.secrets.hash_two)
    answer = json.loads(client.call("password_gen", "bytes"))
    assert answer["password"] == whole and len(whole) == 64
    assert client.call("password_gen", "hex") is None  # past the 128 hexadecimal characters
    assert client.call("password_gen", "padded") == json_text({
        "email": "c@x", "password": derive.site_password(derive.derivation_params(opened[2]),
                                                         long_numbers.secrets.hash_two),
        "phone": "3", "username": "c"})


# ---- empty picks -----------------------------------------------------------------------------------

def test_an_empty_pick_reaches_the_hardware_key_step(client, keyed_without_grid):
    assert client.call("images_req", "keyed") != "AccountNotSet"
    body = {"data": {"folder": keyed_without_grid.folder, "pass": []}}
    assert client.call("login_gen", body) == "usb_fail"
    assert client.call("login_check") == "false"


# ---- byte order mark ---------------------------------------------------------------------------------

def test_a_file_starting_with_a_byte_order_mark_is_not_json(client, root, long_numbers):
    settings = store.settings_dir(root, "long")
    with open(settings + "profile.json", encoding="utf-8") as f:
        profile_text = f.read()
    try:
        store.write_text(settings + "profile.json", "\ufeff" + profile_text)
        assert client.call("images_req", "long") is None
    finally:
        store.write_text(settings + "profile.json", profile_text)
    assert client.call("images_req", "long") != "AccountNotSet"
