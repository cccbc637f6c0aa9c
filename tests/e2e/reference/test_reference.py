"""Checks of the reference itself: published vectors, the stated tables and
examples, and a write-then-open round trip of whole accounts."""
import hashlib
import json
import random
import subprocess

import pytest

from reference import derive, store
from reference.common import Abandoned, key_digest, text_digest

FIPS_ABC_SHA256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
FIPS_ABC_SHA512 = ("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                   "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f")
RFC9106_ARGON2ID = "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"


def test_digests_match_published_vectors_and_concatenate_contributions():
    assert key_digest("abc") == FIPS_ABC_SHA256
    assert text_digest("abc") == FIPS_ABC_SHA512
    assert text_digest([7, 200, 0]) == text_digest("72000")
    assert text_digest([1, 2], [3]) == text_digest([1, 2, 3])
    assert text_digest("ab", "c") == text_digest("a", "bc")
    assert text_digest("é") == hashlib.sha512(b"\xc3\xa9").hexdigest()


def test_argon2id_matches_rfc9106_vector_and_slow_hash_refuses_short_salt():
    tag = derive.argon2id(b"\x01" * 32, b"\x02" * 16, t_cost=3, m_cost=32, lanes=4, outlen=32,
                          secret=b"\x03" * 8, ad=b"\x04" * 12)
    assert tag.hex() == RFC9106_ARGON2ID
    with pytest.raises(Abandoned):
        derive.slow_hash(b"x", b'"null"')


@pytest.mark.parametrize("length, n, size, pieces", [
    (10, 4, 3, 4), (9, 4, 3, 3), (3, 10000, 1, 3), (10000, 2500, 4, 2500), (2501, 2500, 2, 1251),
])
def test_piece_table(length, n, size, pieces):
    cut = derive.cut_pieces("".join(chr(0x41 + i % 26) for i in range(length)), n)
    assert len(cut) == pieces
    assert all(len(p) == size for p in cut[:-1]) and 1 <= len(cut[-1]) <= size
    assert "".join(cut) == "".join(chr(0x41 + i % 26) for i in range(length))


def test_pieces_cut_by_code_points_and_piece_counts():
    assert derive.cut_pieces("é😀ab", 2) == ["é😀", "ab"]
    assert [derive.piece_count(n) for n in (1, 2, 3, 4, 5)] == [10000, 5000, 3333, 2500, 2000]
    for bad in (lambda: derive.piece_count(0), lambda: derive.piece_count(10001),
                lambda: derive.cut_pieces("", 4)):
        with pytest.raises(Abandoned):
            bad()


def test_piece_list_ignores_order_and_equal_cells_cancel_in_xor():
    a, b = "abcdefgh" * 5, "zyxwvuts" * 7
    n, values, x0 = derive.piece_list([a, b])
    assert (n, values, x0) == derive.piece_list([b, a])
    assert values == sorted(derive.piece_value(p) for c in (a, b) for p in derive.cut_pieces(c, n))
    _, doubled, x_doubled = derive.piece_list([a, a])
    assert x_doubled == 0 and len(doubled) == 2 * len(a)


def test_worked_index_example():
    assert derive.quarter_positions(10000) == [0, 2500, 5000, 7500, 9999]
    assert derive.first_positions(32) == [2, 6, 10, 14, 18, 22, 26, 30]
    a8 = [12, 40, 77, 90, 130, 200, 201, 250]
    assert derive.second_positions(a8, 65) == [3, 12, 25, 45]
    b = [5, 60, 61, 200]
    assert derive.chain_start(b, 32) == 30
    assert derive.chain_length(b, 2500) == (40, 62)
    for m in (0, 3):
        with pytest.raises(Abandoned):
            derive.quarter_positions(m)
    assert derive.quarter_positions(4) == [0, 1, 2, 3, 3]


@pytest.mark.parametrize("data, text", [
    (b"\x00\x41", "A"),
    (b"\xd8\x00", "\\uD800"),
    (b"\xdf\xff\x00\x42\x07", "\\uDFFF" + "B"),
    (b"\xd8\x3d\xde\x00", "\\uD83D\\uDE00"),
])
def test_unit_text(data, text):
    assert derive.unit_text(data) == text


def test_sorted_pick_clamps_lifts_zero_and_sorts():
    assert derive.sorted_pick([5, 0, 1, 99], bytes([9, 0, 3])) == [1, 3, 3, 9]
    with pytest.raises(Abandoned):
        derive.sorted_pick([0], b"")


@pytest.mark.parametrize("value, expected", [
    (77, 77), ("77", 77), ("+5", 5), (-3, -3), ("-0012", -12),
    (None, None), (1.5, None), ("", None), ("1 2", None), ("0x10", None), (True, None),
])
def test_read_mask(value, expected):
    if expected is None:
        with pytest.raises(Abandoned):
            derive.read_mask(value)
    else:
        assert derive.read_mask(value) == expected


def test_byte_form_drops_sign_and_high_zero_bytes():
    assert derive.byte_form(0) == b"\x00"
    assert derive.byte_form(256) == derive.byte_form(-256) == b"\x00\x01"
    assert derive.byte_form(2**512 - 1) == b"\xff" * 64


def _params(complexity, length, mask="0", salt="shop-salt"):
    return json.dumps({"complexity": complexity, "length": length, "pass": mask, "salt": salt})


H2 = "secret-two-\u00e9"


def test_site_password_by_complexity():
    k = hashlib.sha512((H2 + "shop-salt").encode()).hexdigest()
    twice = hashlib.sha512((k + k).encode()).hexdigest()
    chars = "".join(chr(b) for b in bytes.fromhex(k))
    cases = [
        ("1", "12", k[:12]),
        ("2", "12", twice[:12]),
        ("9", "128", k),
        ("33", "12", k[:12]),
        ('"3"', "12", k[:12]),
        ("3", "0", ""),
        ("3", "500", chars),
    ]
    for complexity, length, expected in cases:
        assert derive.site_password(_params(complexity, length), H2) == expected, complexity


def test_site_password_complexity_three_cuts_on_a_character_boundary():
    k = "".join(chr(b) for b in bytes.fromhex(
        hashlib.sha512((H2 + "shop-salt").encode()).hexdigest()))
    encoded = k.encode("utf-8")
    for n in range(len(encoded) + 1):
        got = derive.site_password(_params("3", str(n)), H2).encode("utf-8")
        assert encoded.startswith(got) and len(got) - n in (0, 1)


def test_site_password_mask_mixing():
    plain = derive.site_password(_params("1", "10"), H2)
    assert derive.site_password(_params("1", "10", ""), H2) == ""
    short = derive.site_password(_params("1", "10", "abc"), H2)
    assert short == "".join(chr(ord(x) ^ ord(y)) for x, y in zip(plain, "abc"))
    chosen = "".join(chr(ord(x) ^ ord(y)) for x, y in zip(plain, "Secret!123"))
    assert derive.site_password(_params("1", "10", chosen), H2) == "Secret!123"


@pytest.mark.parametrize("params", [
    "not json", _params("1", "129"), _params("1", "-1"), _params("1", "1.0"), _params(1, "12"),
    json.dumps({"complexity": "1", "length": "4", "pass": "0"}),
    json.dumps({"complexity": "1", "length": "4", "pass": 0, "salt": "s"}),
])
def test_site_password_abandons(params):
    with pytest.raises(Abandoned):
        derive.site_password(params, H2)


def test_site_password_keeps_pairs_and_abandons_a_pair_cut_in_half():
    # Units of the derived text stay below 0x100, so only a mask pair cut by the length splits.
    assert len(derive.site_password(_params("1", "2", "\U0001F600"), H2)) == 1
    with pytest.raises(Abandoned):
        derive.site_password(_params("1", "1", "\U0001F600"), H2)


def test_derivation_params_keep_json_text_of_numbers_and_strings():
    params = json.loads(derive.derivation_params({"complexity": 3, "passLength": 16,
                                                  "salt": "s", "pass": "0"}))
    assert params == {"complexity": "3", "length": "16", "pass": "0", "salt": "s"}
    assert json.loads(derive.derivation_params({"complexity": "3", "salt": "s"}))["complexity"] \
        == '"3"'


# ---- credential files -----------------------------------------------------------------------

H1, H3 = "inner-\u00e9-key", "outer-key-" + "ab" * 59
SITES = [
    {"uid": "u1", "url": "https://my-shop-login.example", "email": "a@example.org", "phone": "",
     "username": "al", "salt": "s1", "complexity": 3, "passLength": 20, "pass": "0"},
    {"uid": "u2", "url": "https://mail.example", "email": "b@example.org", "phone": "555",
     "username": "bo", "salt": "s2", "passLengthOld": -3},
]


def _write(tmp_path, site_list, profile_knobs=None, inner=H1, outer=H3, **outer_knobs):
    root = str(tmp_path)
    if isinstance(site_list, dict) and "passwords" in site_list:
        site_list = dict(site_list, passwords=[
            s if "encrypted" in s else store.seal_site(s, inner) for s in site_list["passwords"]])
    credentials, members = store.seal_site_list(site_list, outer, "outer-iv", **outer_knobs)
    members.update(profile_knobs or {})
    store.write_profile(root, "acct1", members)
    store.write_credentials(root, "acct1", credentials)
    return store.settings_dir(root, "acct1")


def _open(settings):
    return store.open_credentials(settings, H3, H1)


def test_credentials_round_trip_keeps_members_and_replaces_secret_ones(tmp_path):
    settings = _write(tmp_path, {"passwords": [SITES[0], SITES[1]], "other": 1})
    ok, text = _open(settings)
    assert ok and json.loads(text) == store.opened_sites(SITES)
    stale = dict(SITES[0], **{"pass": "stale"})
    stored = store.seal_site(stale, H1, secret=store.record_secret(SITES[0]))
    ok, text = _open(_write(tmp_path, {"passwords": [stored]}))
    assert json.loads(text)[0]["pass"] == "0" and "encrypted" not in json.loads(text)[0]


@pytest.mark.parametrize("site_list, expected", [({}, "null"), ({"passwords": []}, "[]")])
def test_credentials_without_sites(tmp_path, site_list, expected):
    assert _open(_write(tmp_path, site_list)) == (True, expected)


def _flip_hex(text, at=0):
    return text[:at] + ("1" if text[at] != "1" else "2") + text[at + 1:]


@pytest.mark.parametrize("outer, aad, mutate", [
    ("outer-key-changed", store.AAD, lambda c, p: None),
    (H3, b"another.associated-data.32-bytes", lambda c, p: None),
    (H3, store.AAD, lambda c, p: c.update(data=_flip_hex(c["data"], 5))),
    (H3, store.AAD, lambda c, p: p.update(tag=_flip_hex(p["tag"], 31))),
    (H3, store.AAD, lambda c, p: p.update(iv=p["iv"] + "x")),
    (H3, store.AAD, lambda c, p: p.update(tag=p["tag"][:30])),
    (H3, store.AAD, lambda c, p: p.update(tag=p["tag"] + "00")),
], ids=["key", "aad", "data", "tag", "iv", "tag30", "tag34"])
def test_credentials_that_do_not_fit_are_incorrect(tmp_path, outer, aad, mutate):
    credentials, members = store.seal_site_list(
        {"passwords": [store.seal_site(SITES[0], H1)]}, outer, "outer-iv", aad=aad)
    mutate(credentials, members)
    store.write_profile(str(tmp_path), "acct1", members)
    store.write_credentials(str(tmp_path), "acct1", credentials)
    assert _open(store.settings_dir(str(tmp_path), "acct1")) == (False, "incorrect")


def test_upper_case_hex_opens_like_lower_case(tmp_path):
    upper = store.seal_site(SITES[1], H1, upper_hex=True)
    ok, text = _open(_write(tmp_path, {"passwords": [upper]}, upper_hex=True))
    assert ok and json.loads(text) == store.opened_sites([SITES[1]])


def _site(**knobs):
    return store.seal_site(SITES[0], knobs.pop("inner", H1), **knobs)


@pytest.mark.parametrize("case", [
    dict(profile_knobs=lambda m: {"len": m["len"] + 1}),
    dict(profile_knobs=lambda m: {"len": str(m["len"])}),
    dict(profile_knobs=lambda m: {"len": float(m["len"])}),
    dict(profile_knobs=lambda m: {"tag": m["tag"][:31]}),
    dict(site=lambda: _site(len_as_number=True)),
    dict(site=lambda: _site(inner="another-hash-one")),
    dict(site=lambda: _site(secret=[12.0, 1, 1, 1, "0", "0", "s", "s"])),
    dict(site=lambda: _site(secret=["12", 1, 1, 1, "0", "0", "s", "s"])),
    dict(site=lambda: _site(secret=[12, 1, 1, 1, "0", "0", "s"])),
    dict(site=lambda: _site(secret=[2**63, 1, 1, 1, "0", "0", "s", "s"])),
    dict(site=lambda: _site(secret=[12, 1, 1, 1, 0, "0", "s", "s"])),
], ids=["len+1", "len-string", "len-fraction", "tag31", "inner-len-number", "inner-key",
        "secret-fraction", "secret-string", "secret-seven", "secret-too-big", "secret-pass-number"])
def test_faulty_credentials_abandon(tmp_path, case):
    site = case.get("site", lambda: _site())()
    credentials, members = store.seal_site_list({"passwords": [site]}, H3, "outer-iv")
    members.update(case.get("profile_knobs", lambda m: {})(members))
    store.write_profile(str(tmp_path), "acct1", members)
    store.write_credentials(str(tmp_path), "acct1", credentials)
    with pytest.raises(Abandoned):
        _open(store.settings_dir(str(tmp_path), "acct1"))


def test_record_secret_extras_and_negative_integers_open(tmp_path):
    site = _site(secret=[-3, 1, 2, 3, "p", "po", "s", "so", "ignored"])
    ok, text = _open(_write(tmp_path, {"passwords": [site]}))
    opened = json.loads(text)[0]
    assert ok and opened["passLength"] == -3 and opened["saltOld"] == "so" and len(opened) == 13


# ---- whole accounts --------------------------------------------------------------------------

def _cells(count, length, seed):
    rng = random.Random(seed)
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    return ["".join(rng.choice(alphabet) for _ in range(length)) for _ in range(count)]


def test_demo_account_signs_in_from_its_files_in_any_pick_order(tmp_path):
    root, cells = str(tmp_path), _cells(9, 300, seed=1)
    demo = store.make_demo_account(root, "acct1", 3, cells, SITES, picks=[4, 0, 7, 2])
    assert store.read_json_file(store.account_dir(root, "acct1") + "/vault/profile.json") == \
        {"hardware_key": 0}
    assert store.sign_in(root, "acct1", [2, 7, 0, 4]) == demo.result_text
    result = json.loads(demo.result_text)
    assert result["data"] == store.opened_sites(SITES) and result["extension_ver"] == 1
    assert len(result["hash_one"]) >= 16 and len(result["hash_three"]) == 128
    assert store.open_credentials(store.settings_dir(root, "acct1"), result["hash_three"],
                                  result["hash_one"])[0]
    assert store.sign_in(root, "acct1", [4, 0, 7, 3]) == "incorrect"


def test_demo_account_with_hardware_key_needs_that_key(tmp_path):
    root, drive = str(tmp_path / "root"), str(tmp_path / "drive")
    demo = store.make_demo_account(root, "acct2", 2, _cells(4, 200, seed=2), [], "hw-key-text",
                                   drive_dir=drive)
    assert demo.secrets.n == 10000 // 5 and demo.secrets.cells[-1] == "hw-key-text"
    assert store.read_json_file(drive + "/" + store.KEY_FILE_NAME) == \
        {"accounts": [{"id": "acct2", "key": "hw-key-text"}]}
    assert store.sign_in(root, "acct2", demo.picks, "hw-key-text") == demo.result_text
    assert store.sign_in(root, "acct2", demo.picks, "other-key") == "incorrect"


def test_fake_lsblk_prints_the_drives_it_was_given(tmp_path):
    drives = [(True, str(tmp_path / "it's a drive")), (False, "/"), ("1", None)]
    lsblk = store.write_fake_lsblk(str(tmp_path / "bin"), drives)
    out = subprocess.run([lsblk, "--json", "--list", "--output", "RM,MOUNTPOINT"],
                         capture_output=True, check=True, text=True).stdout
    assert [(d["rm"], d["mountpoint"]) for d in json.loads(out)["blockdevices"]] == drives
