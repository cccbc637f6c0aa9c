"""find_login patterns: Unicode-aware classes, and patterns too costly to run
refused like invalid ones while the service keeps answering."""

import pytest

import protocol
from signed_in import cells, match_entries, sign_in, start_module_service, store, write_site_list

PICKS = [1, 3, 5, 7]


def site(uid, url):
    return {"uid": uid, "url": url, "email": uid + "@example.org", "phone": "+1-" + uid, "username": "user-" + uid,
            "salt": "salt-" + uid, "complexity": 1, "passLength": 12}


SITES = [
    site("ascii", "https://shop7.example"),
    site("arabic-indic", "https://shop\u0661.example"),   # U+0661 is a decimal digit
    site("letters", "https://caf\u00e9.example"),
    site("nbsp", "https://a\u00a0b.example"),             # U+00A0 is white space
]


@pytest.fixture(scope="module")
def client(tmp_path_factory):
    root = str(tmp_path_factory.mktemp("root"))
    demo = store.make_demo_account(root, "patterns", 3, cells(9, 200, seed=5), [], picks=PICKS)
    opened = write_site_list(root, "patterns", demo.secrets, SITES, 1)
    service = start_module_service(tmp_path_factory.mktemp("cwd"), root)
    client = protocol.Client()
    assert sign_in(client, "patterns", PICKS) not in (None, "incorrect", "usb_fail")
    client.opened = opened
    yield client
    service.close()


@pytest.mark.parametrize("pattern, matching", [
    (r"shop\d\.", [0, 1]),
    (r"shop[\d]\.", [0, 1]),
    (r"shop\D\.", []),
    (r"//\w+\.example", [0, 1, 2]),
    (r"caf\W", []),
    (r"a\sb", [3]),
    (r"a\Sb", []),
    (r"[[:digit:]]\.", [0]),                  # named classes stay ASCII
])
def test_perl_classes_are_unicode_aware(client, pattern, matching):
    expected = match_entries([client.opened[i] for i in matching]) if matching else "no_sites"
    assert client.call("find_login", pattern) == expected


def test_a_pattern_too_large_to_run_in_time_is_refused(client):
    oversized = "(?:.?){1000}" * 30 + "Q"   # about 270,000 instructions
    assert client.call("find_login", oversized) is None
    assert client.call("login_check") == "true"
    assert client.call("find_login", "(?:.?){1000}") == match_entries(client.opened)


@pytest.mark.parametrize("pattern", [r"[^\W]", r"x{1001}"])
def test_patterns_the_engine_cannot_run_as_written_get_no_answer(client, pattern):
    assert client.call("find_login", pattern) is None
    assert client.call("login_check") == "true"
