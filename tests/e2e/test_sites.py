"""Site lookup and site passwords over a signed-in list, checked against the
Python reference's own derivation, and a store written by `gridkey store`."""

import json
import os
import subprocess

import pytest

import conftest
import protocol
from reference import derive, store
from reference.common import json_text
from signed_in import cells, copy_account, match_entries, sign_in, site, start_module_service, write_site_list

PICKS = [4, 0, 8, 2]
CHOSEN = "Chosen-Passw0rd!"


SITES = [
    site("u1", "https://my-shop-login.example", "salt-1", 1, 12),
    site("u2", "https://café.example/shop", "salt-2", 2, 20),
    site("u3", "https://bank.example", "salt-3", 3, 16),
    site("u4", "https://Shop.example", "salt-4", 3, 200),
    site("u5", "https://chosen.example", "salt-5", 1, 40),  # gets a mask that yields CHOSEN
    site("u1", "https://dup.example", "salt-6", 2, 30),
    site("u7", "https://nophone.test", "salt-7", 1, 64, phone=None),
]


def with_chosen_password(sites, hash_two):
    """u5 gets the mask that turns its derived password into CHOSEN."""
    derived = derive.site_password(derive.derivation_params(store.opened_sites(sites)[4]), hash_two)
    mask = "".join(chr(ord(a) ^ ord(b)) for a, b in zip(derived, CHOSEN))
    return sites[:4] + [dict(sites[4], **{"pass": mask})] + sites[5:]


@pytest.fixture(scope="module")
def root(tmp_path_factory):
    return str(tmp_path_factory.mktemp("root"))


@pytest.fixture(scope="module")
def account(root):
    """(reference demo account, the list as opened): account "sites" and its copies."""
    demo = store.make_demo_account(root, "sites", 3, cells(9, 300, seed=21), [], picks=PICKS)
    opened = write_site_list(root, "sites", demo.secrets, with_chosen_password(SITES, demo.secrets.hash_two), 1)
    return demo, opened


@pytest.fixture(scope="module")
def running(tmp_path_factory, root, account):
    service = start_module_service(tmp_path_factory.mktemp("cwd"), root)
    yield service
    service.close()


@pytest.fixture(scope="module")
def client(running):
    return protocol.Client()


@pytest.fixture
def signed_in(client, account):
    """Signed in to "sites" (signing in again only after a test signed out or moved)."""
    demo, opened = account
    if client.call("login_check") != "true" or client.call("find_login", "chosen") != match_entries([opened[4]]):
        assert json.loads(sign_in(client, "sites", PICKS))["data"] == opened
    return demo, opened


# ---- find_login ---------------------------------------------------------------------------------

@pytest.mark.parametrize("pattern, matching", [
    ("shop", [0, 1]),
    ("^shop", []),
    ("^https://my-shop", [0]),
    ("SHOP", []),
    ("(?i)SHOP", [0, 1, 3]),
    (r"caf.\.example", [1]),           # one character, two UTF-8 bytes
    (r"^https://[a-z]+\.example$", [2, 4, 5]),
    ("no-such-site", []),
])
def test_find_login_searches_urls_in_list_order(client, signed_in, pattern, matching):
    _, opened = signed_in
    expected = match_entries([opened[i] for i in matching]) if matching else "no_sites"
    assert client.call("find_login", pattern) == expected


@pytest.mark.parametrize("pattern", ["(?=x)", "(?<=a)b", r"(a)\1", "(", 5, None])
def test_find_login_with_an_invalid_pattern_gets_no_answer(client, signed_in, pattern):
    assert client.call("find_login", pattern) is None
    assert client.call("login_check") == "true"


# ---- password_gen ---------------------------------------------------------------------------------

def password_answer(record, hash_two):
    password = derive.site_password(derive.derivation_params(record), hash_two)
    return json_text({"email": record.get("email"), "password": password, "phone": record.get("phone"),
                      "username": record.get("username")})


@pytest.mark.parametrize("index", [0, 1, 2, 3, 4, 6], ids=lambda i: SITES[i]["url"])
def test_password_gen_derives_what_the_reference_derives(client, signed_in, index):
    demo, opened = signed_in
    assert client.call("password_gen", opened[index]["uid"]) == password_answer(opened[index],
                                                                                 demo.secrets.hash_two)


def test_password_gen_cases(client, signed_in):
    demo, opened = signed_in
    answers = {uid: json.loads(client.call("password_gen", uid)) for uid in ("u1", "u4", "u5", "u7")}
    first, duplicate = (derive.site_password(derive.derivation_params(opened[i]), demo.secrets.hash_two)
                        for i in (0, 5))
    assert answers["u1"]["password"] == first and first != duplicate
    assert len(answers["u4"]["password"]) == 64          # past the end: the whole text
    assert answers["u5"]["password"] == CHOSEN
    assert answers["u7"]["phone"] is None and "phone" in answers["u7"]
    assert client.call("password_gen", "u9") == "fail"
    assert client.call("password_gen", 5) is None


# ---- other lists and states --------------------------------------------------------------------------

def test_signed_out_site_commands_get_no_answer(client, signed_in):
    assert client.call("logout") == "logged_out"
    assert client.call("find_login", "shop") is None
    assert client.call("password_gen", "u1") is None


@pytest.fixture
def other_list(client, root, account):
    """Signs in to a copy of "sites" whose stored list is the one given."""
    demo, _ = account

    def sign_in_with(account_id, sites):
        if not os.path.exists(store.account_dir(root, account_id)):
            copy_account(root, "sites", account_id)
        opened = write_site_list(root, account_id, demo.secrets, sites, 1)
        assert json.loads(sign_in(client, account_id, PICKS))["data"] == opened

    return sign_in_with


def test_empty_list_answers_no_sites_whatever_the_body(client, other_list):
    other_list("empty", [])
    for body in ["shop", "(?=x)", 5, None]:
        assert client.call("find_login", body) == "no_sites", body
        assert client.call("password_gen", body) == "fail", body


def test_a_bad_record_after_a_match_abandons_the_whole_answer(client, other_list):
    other_list("odd", [SITES[0], {"uid": 7, "url": ["not", "text"], "salt": "s"}])
    assert client.call("find_login", "shop") is None
    assert client.call("password_gen", "u1") is not None   # the first record is found before
    assert client.call("password_gen", "u2") is None        # a uid that is not text is reached


# ---- a store written by gridkey store --------------------------------------------------------------

def gridkey(*args):
    return subprocess.run(conftest.tool_command(*args), capture_output=True, text=True, timeout=120,
                          env=conftest.tool_env())


def test_store_written_by_the_tool_signs_in_and_derives_passwords(client, root, running):
    made = gridkey("store", "add-account", root, "toolacct", "--grid", "3", "--cells", "4,0,8")
    assert made.returncode == 0, made.stderr
    for extra in (["--url", "https://my-shop-login.example", "--complexity", "3", "--length", "16", "--phone", "+1"],
                  ["--url", "https://chosen.example", "--password", CHOSEN, "--phone", "+2"]):
        added = gridkey("store", "add-site", root, "toolacct", "--cells", "4,0,8", "--email", "t@example.org",
                        "--username", "tool", *extra)
        assert added.returncode == 0, added.stderr

    answer = sign_in(client, "toolacct", [8, 4, 0], folder="device")
    assert answer == store.sign_in(root, "toolacct", [4, 0, 8])  # the reference opens it alike
    result = json.loads(answer)
    shop, chosen = result["data"]
    assert client.call("find_login", "shop") == match_entries([shop])
    assert json.loads(client.call("password_gen", chosen["uid"]))["password"] == CHOSEN
    assert client.call("password_gen", shop["uid"]) == password_answer(shop, result["hash_two"])
