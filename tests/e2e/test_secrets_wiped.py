"""What a signed-in session knew does not stay in the service's memory: after
logout, after a failed sign-in, and after each answer, a scan of
every writable mapping of the process finds none of the secrets, the picked
cells, the key file's text or a site password. The scan reads the process
through /proc/<pid>/mem, as a debugger or a second user with the same rights
would; under Wine the Windows service's memory is that of its Unix process."""

import json
import re

import pytest

import conftest
from reference import derive
from signed_in import cells, sign_in, signed_out_client, start_with_drives, store

# Under AddressSanitizer freed blocks wait in a quarantine and stack frames may
# live on the heap, so what the service wipes is not what the scan would see.
UNDER_ASAN = not conftest.UNDER_WINE and b"__asan_init" in conftest.SERVICE_BINARY.read_bytes()
pytestmark = pytest.mark.skipif(UNDER_ASAN, reason="AddressSanitizer keeps freed memory in a quarantine")

KEY_TEXT = "key-file-secret-7f3a9c51e2"
SITES = [{"uid": "w1", "url": "https://wipe.example", "email": "w@example.org", "phone": "+300",
          "username": "walt"}]
GRID_CELLS = cells(9, 300, seed=41)


@pytest.fixture(scope="module")
def account(tmp_path_factory):
    root = str(tmp_path_factory.mktemp("root"))
    drive = str(tmp_path_factory.mktemp("drive"))
    demo = store.make_demo_account(root, "wipe", 3, GRID_CELLS, SITES, KEY_TEXT, drive_dir=drive)
    service = start_with_drives(tmp_path_factory, root, [(True, drive)])
    yield demo, service
    service.close()


def writable_memory(pid):
    """(label, contents) of every readable, writable mapping of process `pid`."""
    regions = []
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/mem", "rb", buffering=0) as mem:
        for line in maps:
            fields = line.split()
            start, end = (int(x, 16) for x in fields[0].split("-"))
            if not fields[1].startswith("rw") or (len(fields) > 5 and fields[5] in ("[vvar]", "[vsyscall]")):
                continue
            try:
                mem.seek(start)
                regions.append((f"{fields[0]} {fields[5] if len(fields) > 5 else 'anonymous'}",
                                mem.read(end - start)))
            except OSError:
                continue
    return regions


def needles(demo, site_password):
    """Every form of what must not stay: texts as the wire and the derivation carry them, the
    raw hash bytes, each picked cell and the key file's text."""
    secrets = demo.secrets
    found = {
        "hash_one": secrets.hash_one.encode(),
        "hash_two": secrets.hash_two.encode(),
        "hash_three": secrets.hash_three.encode(),
        "first hash bytes": bytes(secrets.f),
        "second hash bytes": bytes(secrets.g),
        "key file text": KEY_TEXT.encode(),
        "site password": json.dumps(site_password)[1:-1].encode(),
    }
    for position in demo.picks:
        found[f"cell {position}"] = GRID_CELLS[position][:64].encode()
    return found


def left_in_memory(pid, wanted):
    """{name: [where]} of each needle found, `where` naming the mapping and the offset in it."""
    left = {}
    for label, contents in writable_memory(pid):
        for name, needle in wanted.items():
            at = contents.find(needle)
            if at >= 0:
                left.setdefault(name, []).append(f"{label} +{at:#x}")
    return left


def signed_in_with_a_password(demo):
    client = signed_out_client()
    sign_in(client, demo.account_id, demo.picks)
    assert client.call("login_check") == "true"
    answer = json.loads(client.call("password_gen", SITES[0]["uid"]))
    assert answer["password"] == derive.site_password(derive.derivation_params(store.opened_sites(SITES)[0]),
                                                      demo.secrets.hash_two)
    return client, answer["password"]


def test_a_signed_in_session_holds_its_secrets_where_the_scan_looks(account):
    demo, service = account
    client, password = signed_in_with_a_password(demo)
    # The session keeps the three secrets: the scan must be able to see them.
    assert {"hash_one", "hash_two", "hash_three"} <= left_in_memory(service.program_pid(),
                                                                    needles(demo, password)).keys()
    client.call("logout")


def test_nothing_stays_after_logout(account):
    demo, service = account
    client, password = signed_in_with_a_password(demo)
    assert client.call("logout") == "logged_out"
    assert left_in_memory(service.program_pid(), needles(demo, password)) == {}


def test_a_failed_sign_in_leaves_neither_its_cells_nor_what_it_derived(account):
    demo, service = account
    client = signed_out_client()
    wrong = [8] + list(demo.picks[1:])
    assert sign_in(client, demo.account_id, wrong) == "incorrect"
    derived = derive.sign_in_secrets([GRID_CELLS[p] for p in wrong], demo.profile, KEY_TEXT)
    wanted = {
        "cell 8": GRID_CELLS[8][:64].encode(),
        "key file text": KEY_TEXT.encode(),
        "first hash bytes": bytes(derived.f),
        "second hash bytes": bytes(derived.g),
        "hash_two": derived.hash_two.encode(),
        "hash_three": derived.hash_three.encode(),
    }
    assert left_in_memory(service.program_pid(), wanted) == {}


def test_answers_leave_no_site_password_behind_while_signed_in(account):
    demo, service = account
    client, password = signed_in_with_a_password(demo)
    for _ in range(3):
        client.call("password_gen", SITES[0]["uid"])
        client.call("find_login", re.escape("wipe.example"))
    left = left_in_memory(service.program_pid(), needles(demo, password))
    assert "site password" not in left and "key file text" not in left
    assert not any(name.startswith("cell") for name in left)
    client.call("logout")
