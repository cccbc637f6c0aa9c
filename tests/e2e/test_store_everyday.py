"""The everyday `gridkey store` commands (list, search, show, edit-site,
rotate, remove-site, import, export, change-cells) on stores written by the
independent reference: after each command the real service signs in and
answers find_login and password_gen as the command said, and the reference
opens the list alike."""

import csv
import io
import json
import os
import stat

import pytest

import conftest
import protocol
from reference import derive, store
from signed_in import cells, copy_account, match_entries, sign_in, site, start_module_service, write_site_list

PICKS = [4, 0, 8, 2]
CELLS = ",".join(map(str, PICKS)) + "\n"
WRONG_CELLS = "4,0,8,3\n"
CHOSEN = "Chosen-Passw0rd!"
SUMMARY = ["chosen_password", "complexity", "email", "length", "phone", "uid", "url", "username"]

SITES = [
    site("s1", "https://my-shop-login.example", "salt-1", 1, 12),
    site("s2", "https://café.example/shop", "salt-2", 2, 20),
    site("s3", "https://bank.example", "salt-3", 3, 16),
    site("s4", "https://Shop.example", "salt-4", 3, 200),  # past the end: the whole text
    site("s5", "https://chosen.example", "salt-5", 1, 40),  # gets a mask that yields CHOSEN
    site("s6", "https://nophone.test", "salt-6", 1, 64, phone=None),
    site("s7", "https://mail.example", "salt-7", 2, 30),
    site("s8", "https://forum.example", "salt-8", 1, 20),
]


def tool(*args, stdin=CELLS):
    """`gridkey store ARGS` with `stdin` piped in."""
    return conftest.run_store(*args, stdin=stdin)


def succeed(*args, stdin=CELLS):
    done = tool(*args, stdin=stdin)
    assert done.returncode == 0, done.stderr
    return done


def succeed_json(*args, stdin=CELLS):
    return json.loads(succeed(*args, "--json", stdin=stdin).stdout)


def password_of(record, hash_two):
    return derive.site_password(derive.derivation_params(record), hash_two)


def previous_password_of(record, hash_two):
    """The password the record's `...Old` members give."""
    return password_of({"salt": record["saltOld"], "complexity": record["complexityOld"],
                        "passLength": record["passLengthOld"], "pass": record["passOld"]}, hash_two)


def chosen_mask(record, hash_two, chosen):
    derived = password_of(record, hash_two)
    return "".join(chr(ord(a) ^ ord(b)) for a, b in zip(derived, chosen))


def summary(record):
    """What list shows of a record, by the rule the tool documents."""
    return {"uid": record.get("uid"), "url": record.get("url"), "username": record.get("username"),
            "email": record.get("email"), "phone": record.get("phone"), "complexity": record["complexity"],
            "length": record["passLength"], "chosen_password": record["pass"] != "0"}


def opened(root, account_id, secrets):
    """The account's list as the reference opens it with known secrets."""
    ok, text = store.open_credentials(store.settings_dir(root, account_id), secrets.hash_three, secrets.hash_one)
    assert ok
    return json.loads(text)


@pytest.fixture(scope="module")
def root(tmp_path_factory):
    return str(tmp_path_factory.mktemp("root"))


@pytest.fixture(scope="module")
def daily(root):
    """Account "daily", written by the reference; returns its secrets."""
    demo = store.make_demo_account(root, "daily", 3, cells(9, 300, seed=19), [], picks=PICKS, folder="device")
    sites = [dict(s) for s in SITES]
    sites[4]["pass"] = chosen_mask(store.opened_sites(SITES)[4], demo.secrets.hash_two, CHOSEN)
    write_site_list(root, "daily", demo.secrets, sites, 1)
    return demo.secrets


@pytest.fixture(scope="module")
def service(tmp_path_factory, root, daily):
    running = start_module_service(tmp_path_factory.mktemp("cwd"), root)
    yield running
    running.close()


class Client(protocol.Client):
    """The extension's side, remembering which account it signed in to."""
    account = None

    def sign_in(self, account_id, picks):
        answer = sign_in(self, account_id, picks, folder="device")
        self.account = account_id if answer not in ("incorrect", None) else None
        return answer


@pytest.fixture(scope="module")
def client(service):
    return Client()


@pytest.fixture
def on_daily(client, root, daily):
    """The service signed in to "daily" with the list as it is stored now."""
    if client.account != "daily" or client.call("data_version") == "login_err":
        assert json.loads(client.sign_in("daily", PICKS))["data"] == opened(root, "daily", daily)
    return daily


def service_password(client, uid):
    answer = client.call("password_gen", uid)
    return json.loads(answer)["password"] if answer not in (None, "fail") else answer


# ---- reading --------------------------------------------------------------------------------------------------

def test_list_and_show_give_the_sites_and_passwords_the_service_holds(root, client, on_daily):
    records = opened(root, "daily", on_daily)
    listed = succeed_json("list", root, "daily")
    assert [sorted(entry) for entry in listed] == [SUMMARY] * len(records)
    assert listed == [summary(r) for r in records]
    text = succeed("list", root, "daily").stdout
    assert all(r["url"] in text for r in records) and CHOSEN not in text

    for uid in ("s4", "s5", "s6"):
        shown = succeed_json("show", root, "daily", uid, "--password")
        record = next(r for r in records if r["uid"] == uid)
        assert shown.pop("password") == service_password(client, uid)
        assert shown == summary(record)
    assert "password" not in succeed_json("show", root, "daily", "s5")
    assert CHOSEN in succeed("show", root, "daily", "s5", "--password").stdout


@pytest.mark.parametrize("pattern", ["shop", "(?i)SHOP", r"caf.\.example", r"^https://[a-z]+\.example$",
                                     "no-such-site"])
def test_search_finds_what_find_login_answers(root, client, on_daily, pattern):
    found = succeed_json("search", root, "daily", pattern)
    answer = client.call("find_login", pattern)
    expected = [] if answer == "no_sites" else json.loads(answer)
    assert [entry["uid"] for entry in found] == [entry["uid"] for entry in expected]
    assert all(sorted(entry) == SUMMARY for entry in found)


def test_search_refuses_a_pattern_that_find_login_refuses(root, client, on_daily):
    done = tool("search", root, "daily", "(?=x)")
    assert done.returncode != 0 and done.stdout == ""
    assert done.stderr.count("\n") == 1 and "refuses" in done.stderr
    assert client.call("find_login", "(?=x)") is None


# ---- changing one site ----------------------------------------------------------------------------------------

PASSWORD_MEMBERS = ("passLength", "complexity", "pass", "salt")


@pytest.mark.parametrize("uid, args, stdin, changes", [
    ("s1", ["--url", "https://renamed.example"], CELLS, {"url": "https://renamed.example"}),
    ("s7", ["--username", "neo", "--email", "neo@example.org", "--phone", ""], CELLS,
     {"username": "neo", "email": "neo@example.org", "phone": ""}),
    ("s8", ["--complexity", "3", "--length", "30"], CELLS, {"complexity": 3, "passLength": 30}),
    ("s2", ["--pass", "mask text"], CELLS, {"pass": "mask text"}),
    ("s6", ["--choose-password"], CELLS + "new chosen \u00e9t\u00e9\n", {}),
], ids=["url", "texts", "complexity-length", "mask", "chosen"])
def test_edit_site_changes_what_is_given_and_nothing_else(root, client, on_daily, uid, args, stdin, changes):
    before = opened(root, "daily", on_daily)
    shown = succeed_json("edit-site", root, "daily", uid, *args, stdin=stdin)
    after = opened(root, "daily", on_daily)

    position = [r["uid"] for r in before].index(uid)
    old, new = before[position], after[position]
    assert after[:position] + after[position + 1:] == before[:position] + before[position + 1:]
    assert {k: v for k, v in new.items() if k in changes} == changes
    password_changed = any(new[k] != old[k] for k in PASSWORD_MEMBERS)
    untouched = {k for k in old if k not in changes and not (password_changed and k.endswith("Old"))}
    if "--choose-password" in args:
        untouched -= {"pass", "passLength", "salt"}
    assert {k: new[k] for k in untouched} == {k: old[k] for k in untouched}
    if password_changed:
        assert [new[k + "Old"] for k in PASSWORD_MEMBERS] == [old[k] for k in PASSWORD_MEMBERS]
    assert shown == summary(new)

    assert client.call("data_version") == "false"  # the service reloads the list
    assert service_password(client, uid) == password_of(new, on_daily.hash_two)
    if "--choose-password" in args:
        assert service_password(client, uid) == "new chosen \u00e9t\u00e9"
    # find_login answers for a record with all four members as strings, and for no other.
    entry_members = [new.get(k) for k in ("email", "phone", "uid", "username")]
    expected = match_entries([new]) if all(isinstance(v, str) for v in entry_members) else None
    assert client.call("find_login", "^" + new["url"] + "$") == expected


def test_rotate_gives_a_new_password_and_keeps_the_old_settings(root, client, on_daily):
    before = next(r for r in opened(root, "daily", on_daily) if r["uid"] == "s5")
    shown = succeed_json("rotate", root, "daily", "s5", "--password")
    after = next(r for r in opened(root, "daily", on_daily) if r["uid"] == "s5")
    assert client.call("data_version") == "false"
    assert shown["password"] == service_password(client, "s5") == password_of(after, on_daily.hash_two)
    assert shown["password"] != CHOSEN and after["pass"] == "0" and after["salt"] != before["salt"]
    assert (after["saltOld"], after["passOld"]) == (before["salt"], before["pass"])
    assert "password" not in succeed_json("rotate", root, "daily", "s5")


def test_remove_site_keeps_the_rest_in_order(root, client, on_daily):
    before = opened(root, "daily", on_daily)
    removed = succeed_json("remove-site", root, "daily", "s4")
    assert removed == summary(next(r for r in before if r["uid"] == "s4"))
    assert opened(root, "daily", on_daily) == [r for r in before if r["uid"] != "s4"]
    assert client.call("data_version") == "false"
    assert client.call("password_gen", "s4") == "fail"
    assert tool("remove-site", root, "daily", "s4").returncode != 0  # gone


# ---- export and import ---------------------------------------------------------------------------------------

def test_export_writes_what_password_gen_answers_to_an_owner_only_file(root, client, on_daily, tmp_path):
    target = str(tmp_path / "sites.csv")
    done = succeed("export", root, "daily", "--passwords", "--output", target, "--json")
    assert json.loads(done.stdout) == {"file": target, "passwords": True,
                                       "sites": len(opened(root, "daily", on_daily))}
    assert "warning" in done.stderr and "clear" in done.stderr
    if not conftest.TOOL_UNDER_WINE:  # Windows gives a new file its folder's permissions
        assert stat.S_IMODE(os.stat(target).st_mode) == 0o600
    with open(target, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    records = opened(root, "daily", on_daily)
    assert [row["url"] for row in rows] == [r["url"] for r in records]
    for row, record in zip(rows, records):
        assert (row["username"], row["email"], row["phone"]) == (record["username"], record["email"],
                                                                 record.get("phone") or "")
        assert row["password"] == service_password(client, record["uid"])

    plain = succeed("export", root, "daily")
    assert plain.stdout.splitlines()[0] == "url,username,email,phone" and "warning" not in plain.stderr


LONG = "L" * 129
IMPORTED = [  # (line, url, username, password)
    (2, "https://shop.example/login", "Smith, Ann", 'pa,ss "quoted" word'),
    (3, "https://café.example/connexion", "josé", "pässwörd ünïcödé €"),
    (6, "https://blank.example", "nobody", ""),
]
EXPORT_CSV = (
    "name,url,username,password,note\n"
    'Shop,https://shop.example/login,"Smith, Ann","pa,ss ""quoted"" word",\n'
    'Café,https://café.example/connexion,josé,pässwörd ünïcödé €,"two\n'
    'lines, with a comma"\n'
    "\n"
    "Blank,https://blank.example,nobody,,\n"
    "Long,https://long.example,x,%s,\n" % LONG
)


@pytest.fixture(scope="module")
def imports(root, daily):
    """A copy of "daily" (same cells and secrets) for the import."""
    copy_account(root, "daily", "imports")
    return daily


def test_import_brings_in_every_row_whose_password_fits(root, client, imports, tmp_path):
    before = opened(root, "imports", imports)
    path = tmp_path / "export.csv"
    path.write_text(EXPORT_CSV, encoding="utf-8")
    done = succeed("import", root, "imports", str(path), "--json")
    result = json.loads(done.stdout)
    assert sorted(result) == ["extension_ver", "imported", "not_imported"]
    assert [(site["line"], site["url"]) for site in result["imported"]] == [(l, u) for l, u, _, _ in IMPORTED]
    assert result["not_imported"] == [{"line": 7, "url": "https://long.example", "reason": result["not_imported"][0]
                                       ["reason"]}]
    assert "line 7" in done.stderr and "not imported" in done.stderr

    after = opened(root, "imports", imports)
    added = after[len(before):]
    assert after[:len(before)] == before
    assert [(s["url"], s["username"]) for s in added] == [(u, n) for _, u, n, _ in IMPORTED]
    assert all(s["complexity"] == 1 and s["pass"] != "0" for s in added)

    answer = json.loads(client.sign_in("imports", PICKS))
    assert answer["data"] == after and answer["extension_ver"] == result["extension_ver"]
    for site_result, (_, _, _, password) in zip(result["imported"], IMPORTED):
        assert service_password(client, site_result["uid"]) == password
    assert LONG not in json.dumps(after)


def test_import_refuses_a_bad_row_by_its_line_and_changes_nothing(root, imports, tmp_path):
    path = tmp_path / "bad.csv"
    path.write_text('url,username,password\nhttps://fine.example,a,b\n"https://two\nlines",c\n', encoding="utf-8")
    before = conftest.files_under(root)
    done = tool("import", root, "imports", str(path))
    assert done.returncode != 0 and done.stderr.count("\n") == 1
    assert "line 3" in done.stderr and "nothing was imported" in done.stderr
    assert conftest.files_under(root) == before


# ---- changing the cells ----------------------------------------------------------------------------------------

MANY = 200
NEW_PICKS = [7, 1, 5]


@pytest.fixture(scope="module")
def many(root):
    """Account "many": 200 sites of every complexity, lengths short and past the end, chosen passwords
    (some of one character, some with characters beyond the Basic Multilingual Plane) and previous
    settings of their own. Where a chosen password's last character needs two UTF-16 units and the
    derived password has room for one, the mask leaves half a pair: the service derives no password
    for such a site, before or after."""
    demo = store.make_demo_account(root, "many", 3, cells(9, 300, seed=23), [], picks=PICKS, folder="device")
    sites = []
    for i in range(MANY):
        record = site("m%03d" % i, "https://site-%d.example" % i, "salt-%d" % i, 1 + i % 3, [1, 12, 20, 64, 130][i % 5],
                      passLengthOld=16 + i % 7, complexityOld=1 + (i + 1) % 3, saltOld="old-%d" % i)
        if i % 5 == 4 and record["complexity"] != 3:
            record["passLength"] = 128
        if i % 4 == 0:
            chosen = ["x", "chosen %d \U0001F600" % i, "pässwört-%d" % i][i % 3]
            record["pass"] = chosen_mask(store.opened_sites([record])[0], demo.secrets.hash_two, chosen)
        sites.append(record)
    return demo.secrets, write_site_list(root, "many", demo.secrets, sites, 1)


def test_change_cells_keeps_every_password_and_the_old_cells_open_nothing(root, client, many):
    secrets, records = many
    assert json.loads(client.sign_in("many", PICKS))["data"] == records
    passwords = {r["uid"]: service_password(client, r["uid"]) for r in records}
    previous = {r["uid"]: previous_password_of(r, secrets.hash_two) for r in records}
    new_cells = ",".join(map(str, NEW_PICKS)) + "\n"

    derivable = [uid for uid, password in passwords.items() if password is not None]
    assert 0 < len(derivable) < MANY

    done = succeed("change-cells", root, "many", "--json", stdin=CELLS + new_cells + new_cells)
    assert json.loads(done.stdout) == {"account": "many", "sites": len(derivable), "extension_ver": 2}
    assert done.stderr.count("no password the service derives") == MANY - len(derivable)

    assert client.sign_in("many", PICKS) == "incorrect"
    answer = json.loads(client.sign_in("many", NEW_PICKS))
    assert answer["hash_two"] != secrets.hash_two
    assert [(r["uid"], r["url"], r["complexity"]) for r in answer["data"]] == [
        (r["uid"], r["url"], r["complexity"]) for r in records]
    assert {r["uid"]: service_password(client, r["uid"]) for r in records} == passwords
    # The reference opens the new list with the new secrets, and the previous settings still give the
    # previous passwords.
    assert json.loads(store.sign_in(root, "many", NEW_PICKS)) == answer
    assert {r["uid"]: previous_password_of(r, answer["hash_two"]) for r in answer["data"]} == previous


# ---- wrong cells ------------------------------------------------------------------------------------------------

@pytest.mark.parametrize("args, stdin", [
    (["list"], WRONG_CELLS),
    (["search", "shop"], WRONG_CELLS),
    (["show", "s3", "--password"], WRONG_CELLS),
    (["edit-site", "s3", "--url", "https://x.example"], WRONG_CELLS),
    (["rotate", "s3"], WRONG_CELLS),
    (["remove-site", "s3"], WRONG_CELLS),
    (["import", "{csv}"], WRONG_CELLS),
    (["export", "--passwords", "--output", "{out}"], WRONG_CELLS),
    (["change-cells"], WRONG_CELLS + "1,2\n1,2\n"),
], ids=lambda value: value[0] if isinstance(value, list) else None)
def test_wrong_cells_are_refused_in_one_line_and_change_nothing(root, daily, tmp_path, args, stdin):
    (tmp_path / "in.csv").write_text("url,password\nhttps://new.example,pw\n")
    out = tmp_path / "out.csv"
    before = conftest.files_under(root)
    done = tool(args[0], root, "daily", *[a.format(csv=tmp_path / "in.csv", out=out) for a in args[1:]],
                stdin=stdin)
    assert done.returncode != 0 and done.stdout == ""
    assert done.stderr.count("\n") == 1 and "do not open" in done.stderr
    assert conftest.files_under(root) == before and not out.exists()
