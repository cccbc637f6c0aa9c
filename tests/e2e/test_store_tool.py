"""`gridkey store` from the command line: the files it writes, what it refuses
without touching a file, secrets that never travel as arguments, runs that
fail half-way or run at once, and an account behind a hardware key, signed in
through the service and through the independent reference (also when the
drive query is stuck)."""

import base64
import json
import os
import pty
import re
import select
import subprocess
import threading
import time
from pathlib import Path

import pytest

import conftest
import protocol
from reference import derive, store
from signed_in import sign_in, start_module_service

GRID = 3
PICKS = [7, 1, 4]
CELLS = ",".join(map(str, PICKS))


def gridkey(*args, stdin=None):
    """Runs `gridkey store ARGS`; `stdin` is the text piped in (none: an empty standard input)."""
    return conftest.run_store(*args, stdin=stdin or "")


def succeed(*args, stdin=None):
    done = gridkey(*args, stdin=stdin)
    assert done.returncode == 0, done.stderr
    return done.stdout


def with_cells(cells=CELLS, *more_lines):
    return "\n".join([cells, *more_lines]) + "\n"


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
    out = succeed("add-account", root, "keyed", "--grid", GRID, "--hardware-key", drive, stdin=with_cells())
    succeed("add-site", root, "keyed", "--key-dir", drive, "--url", "https://keyed.example",
            "--email", "k@example.org", "--complexity", "2", "--length", "24", stdin=with_cells())
    return out


def key_text(drive, account_id):
    entries = store.read_json_file(os.path.join(drive, store.KEY_FILE_NAME))["accounts"]
    return next(e["key"] for e in entries if e["id"] == account_id)


def test_written_files_have_the_members_and_types_the_service_reads(root, drive, keyed):
    assert "folder: device" in keyed
    assert CELLS not in keyed and "cells" not in keyed.lower()  # never printed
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


@pytest.mark.skipif(conftest.UNDER_WINE, reason="lsblk is Linux's drive query; the Wine drive test replaces it")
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


@pytest.mark.skipif(not conftest.UNDER_WINE, reason="a removable drive letter of Wine")
def test_service_signs_in_only_while_the_removable_drive_is_in(tmp_path_factory, root, drive, keyed):
    session = conftest.wine_session()
    with session.removable_drive("e", Path(drive)):
        service = start_module_service(tmp_path_factory.mktemp("cwd"), root)
        try:
            answer = sign_in(protocol.Client(), "keyed", list(reversed(PICKS)), folder="device")
            assert answer == store.sign_in(root, "keyed", PICKS, key_text(drive, "keyed"))
        finally:
            service.close()
    # The drive is out again (taking it out restarted Wine, and the service with it).
    service = start_module_service(tmp_path_factory.mktemp("cwd"), root)
    try:
        assert sign_in(protocol.Client(), "keyed", PICKS, folder="device") == "usb_fail"
    finally:
        service.close()


@pytest.mark.parametrize("args, stdin, message", [
    (["add-site", "{root}", "keyed", "--key-dir", "{drive}", "--url", "u"], "7,1,5\n", "do not open"),
    (["add-site", "{root}", "keyed", "--key-dir", "{empty}", "--url", "u"], CELLS, "hardware key"),
    (["add-site", "{root}", "keyed", "--url", "u", "--pass", "m", "--password", "p"], CELLS, "excludes"),
    (["add-site", "{root}", "keyed", "--url", "u", "--pass", "m", "--choose-password"], CELLS, "excludes"),
    (["add-site", "{root}", "keyed", "--url", "u", "--complexity", "4"], CELLS, "complexity"),
    (["add-site", "{root}", "keyed"], CELLS, "url"),
    (["add-site", "{root}", "nobody", "--url", "u"], CELLS, "no account"),
    (["add-site", "{root}", "keyed", "--key-dir", "{drive}", "--url", "u"], "", "no cells on standard input"),
    (["add-site", "{root}", "keyed", "--key-dir", "{drive}", "--url", "u", "--choose-password"], CELLS,
     "no password on standard input"),
    (["add-account", "{root}", "keyed", "--grid", "3"], "1\n", "exists"),
    (["add-account", "{root}", "x"], "1\n", "grid"),
    (["add-account", "{root}", "x", "--grid", "3"], "1,a\n", "cells"),
    (["add-account", "{root}", "x", "--grid", "3"], " , \n", "cells"),
    (["add-account", "{root}", "x", "--grid", "3", "--cells", "1,a"], "", "cells"),
    (["add-account", "{root}", "x", "--grid", "0"], "0\n", "grid"),
    (["add-account", "{root}", "x", "--grid", "3"], "9\n", "outside"),
    (["add-account", "{root}", "a:b", "--grid", "3"], "1\n", "account ID"),
    (["add-account", "{root}", "x", "--grid", "3", "--hardware-key", "{empty}/no"], "1\n", "not a folder"),
    (["add-account", "{empty}", "x", "--grid", "3"], "1\n", "store init"),
    (["frobnicate"], "", "subcommand"),
    ([], "", "subcommand"),
])
def test_refused_commands_fail_clearly_and_change_no_file(tmp_path, root, drive, keyed, args, stdin, message):
    empty = str(tmp_path)
    before = conftest.files_under(root, drive, empty)
    done = gridkey(*[a.format(root=root, drive=drive, empty=empty) for a in args], stdin=stdin)
    assert done.returncode != 0
    assert message.lower() in done.stderr.lower()
    assert conftest.files_under(root, drive, empty) == before


@pytest.mark.parametrize("subcommand", [[], ["init"], ["add-account"], ["add-site"], ["list"], ["search"], ["show"],
                                        ["edit-site"], ["rotate"], ["remove-site"], ["import"], ["export"],
                                        ["change-cells"]])
def test_every_subcommand_explains_itself(subcommand):
    done = gridkey(*subcommand, "--help")
    assert done.returncode == 0 and "Usage" in done.stdout


def test_init_keeps_an_index_it_did_not_write(tmp_path):
    index = tmp_path / "index.json"
    index.write_text('{"owner": "other software"}')
    assert "already" in succeed("init", tmp_path)
    assert "left as it was" in succeed("add-account", tmp_path, "acct", "--grid", "2", stdin="0,3\n")
    assert index.read_text() == '{"owner": "other software"}'
    assert os.path.exists(store.settings_dir(str(tmp_path), "acct") + "profile.json")


# ---- secrets: never arguments unless asked for, never shown ------------------------------------------------------

def reference_result(root, account_id, picks, key=None):
    return json.loads(store.sign_in(str(root), account_id, picks, key))


def site_password_of(result, url):
    [site] = [s for s in result["data"] if s["url"] == url]
    return derive.site_password(derive.derivation_params(site), result["hash_two"])


def test_chosen_password_from_standard_input_and_secret_options_that_warn(tmp_path):
    succeed("init", tmp_path)
    made = gridkey("add-account", tmp_path, "flags", "--grid", "2", "--cells", "0,3")
    assert made.returncode == 0, made.stderr
    assert "warning: --cells" in made.stderr and "0,3" not in made.stdout
    chosen = "a chosen pass phrase, with spaces"
    succeed("add-site", tmp_path, "flags", "--url", "https://piped.example", "--choose-password",
            stdin=with_cells(" 0, 3", chosen))
    flagged = gridkey("add-site", tmp_path, "flags", "--cells", "0,3", "--url", "https://flag.example",
                      "--password", "flag pw")
    assert flagged.returncode == 0, flagged.stderr
    assert "warning: --cells" in flagged.stderr and "warning: --password" in flagged.stderr

    result = reference_result(tmp_path, "flags", [0, 3])
    assert site_password_of(result, "https://piped.example") == chosen
    assert site_password_of(result, "https://flag.example") == "flag pw"


def on_screen(shown: bytes) -> str:
    """What a terminal shows. Wine draws its console onto the terminal with
    escape sequences, a blank as "cursor forward"; a Linux tool writes plain text."""
    text = shown.decode(errors="replace")
    if not conftest.TOOL_UNDER_WINE:
        return text
    text = re.sub(r"\x1b\[(\d*)C", lambda m: " " * int(m.group(1) or 1), text)
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", text)


# Ctrl-C at a terminal: Linux ends the tool by SIGINT; Windows ends it with
# STATUS_CONTROL_C_EXIT, of which Wine passes on the low byte.
ENDED_BY_CTRL_C = 0xC000013A & 0xFF if conftest.TOOL_UNDER_WINE else -2


class Terminal:
    """`gridkey store ARGS` on a terminal of its own (a pseudo-terminal that is its controlling terminal)."""

    def __init__(self, *args):
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            command = conftest.tool_command("store", *map(str, args))
            os.execvpe(command[0], command, conftest.tool_env())
        self.shown = b""
        self.answered = 0  # what was on screen when the last prompt was answered

    def _read(self, seconds):
        ready, _, _ = select.select([self.master], [], [], seconds)
        if ready:
            try:
                self.shown += os.read(self.master, 4096)
            except OSError:  # the tool has ended and closed its side
                return False
        return True

    def type_after(self, prompt, text):
        deadline = time.monotonic() + 60
        while prompt not in on_screen(self.shown)[self.answered:]:
            assert time.monotonic() < deadline and self._read(0.2), f"no prompt {prompt!r}: {self.shown!r}"
        screen = on_screen(self.shown)
        self.answered = screen.index(prompt, self.answered) + len(prompt)
        if conftest.TOOL_UNDER_WINE:
            # Wine's console reads the terminal raw, where Enter is CR; what
            # is typed before it has switched would be taken as a line.
            import termios
            while termios.tcgetattr(self.master)[3] & termios.ICANON:
                assert time.monotonic() < deadline, "Wine's console never read the terminal"
                time.sleep(0.05)
            text = text.replace("\n", "\r")
        os.write(self.master, text.encode())

    def echo_is_on(self):
        import termios
        return bool(termios.tcgetattr(self.master)[3] & termios.ECHO)

    def finish(self):
        """The exit status (negative: ended by that signal) and what the terminal showed."""
        _, status = os.waitpid(self.pid, 0)
        while self._read(0.1) and select.select([self.master], [], [], 0)[0]:
            pass
        return os.waitstatus_to_exitcode(status), on_screen(self.shown)


def test_cells_and_password_are_asked_for_without_echo_at_a_terminal(tmp_path):
    succeed("init", tmp_path)
    terminal = Terminal("add-account", tmp_path, "tty", "--grid", "3")
    terminal.type_after("Cells to sign in with (positions such as 3,17,42): ", "8,2,5\n")
    terminal.type_after("Again: ", "8,2,5\n")
    status, shown = terminal.finish()
    assert status == 0, shown
    assert "8,2,5" not in shown and "account tty created" in shown

    terminal = Terminal("add-site", tmp_path, "tty", "--url", "https://tty.example", "--choose-password")
    terminal.type_after("Cells of account tty: ", "8,2,5\n")
    terminal.type_after("Password for https://tty.example: ", "typed secret\n")
    terminal.type_after("Again: ", "typed secret\n")
    status, shown = terminal.finish()
    assert status == 0, shown
    assert "8,2,5" not in shown and "typed secret" not in shown
    assert site_password_of(reference_result(tmp_path, "tty", [8, 2, 5]), "https://tty.example") == "typed secret"


def test_at_a_terminal_two_different_answers_or_ctrl_c_change_nothing(tmp_path):
    succeed("init", tmp_path)
    before = conftest.files_under(tmp_path)
    terminal = Terminal("add-account", tmp_path, "typo", "--grid", "3")
    terminal.type_after("Cells to sign in with (positions such as 3,17,42): ", "1,2\n")
    terminal.type_after("Again: ", "1,3\n")
    status, shown = terminal.finish()
    assert status == 1 and "differ" in shown

    terminal = Terminal("add-account", tmp_path, "quit", "--grid", "3")
    terminal.type_after("Cells to sign in with (positions such as 3,17,42): ", "\x03")  # Ctrl-C
    status, _ = terminal.finish()
    assert status == ENDED_BY_CTRL_C
    assert terminal.echo_is_on()  # the terminal is left as it was found
    assert conftest.files_under(tmp_path) == before


# ---- writing: never a half-changed list, never a lost site ------------------------------------------------------

def urls(root, account_id, picks):
    return [site["url"] for site in reference_result(root, account_id, picks)["data"]]


def test_two_add_site_runs_at_once_keep_both_sites(tmp_path):
    succeed("init", tmp_path)
    succeed("add-account", tmp_path, "busy", "--grid", "2", stdin="1,2\n")
    wanted = ["https://first.example", "https://second.example", "https://third.example"]
    runs = [subprocess.Popen(conftest.tool_command("store", "add-site", str(tmp_path), "busy", "--url", url),
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=conftest.tool_env())
            for url in wanted]
    for run in runs:  # all of them are deriving their secrets before any writes
        run.stdin.write("1,2\n")
        run.stdin.close()
    for run in runs:
        assert run.wait(300) == 0, run.stderr.read()
    assert sorted(urls(tmp_path, "busy", [1, 2])) == wanted
    assert reference_result(tmp_path, "busy", [1, 2])["extension_ver"] == 4


def test_an_immutable_profile_refuses_the_change_and_keeps_the_list_that_opens(tmp_path):
    """The list replaced but not its profile used to leave a list that never opened again."""
    succeed("init", tmp_path)
    succeed("add-account", tmp_path, "fixed", "--grid", "2", stdin="1,2\n")
    succeed("add-site", tmp_path, "fixed", "--url", "https://one.example", stdin="1,2\n")
    profile = store.settings_dir(str(tmp_path), "fixed") + "profile.json"
    if subprocess.run(["chattr", "+i", profile], capture_output=True).returncode != 0:
        pytest.skip("chattr +i does not work here (it needs root and a file system that keeps the flag)")
    try:
        before = conftest.files_under(tmp_path)
        done = gridkey("add-site", tmp_path, "fixed", "--url", "https://two.example", stdin="1,2\n")
        assert done.returncode == 1
        assert "cannot replace" in done.stderr and "nothing was changed" in done.stderr
        assert conftest.files_under(tmp_path) == before
        assert urls(tmp_path, "fixed", [1, 2]) == ["https://one.example"]
    finally:
        subprocess.run(["chattr", "-i", profile], check=True)
    succeed("add-site", tmp_path, "fixed", "--url", "https://two.example", stdin="1,2\n")
    assert urls(tmp_path, "fixed", [1, 2]) == ["https://one.example", "https://two.example"]


# ---- the drive query as the service runs it ---------------------------------------------------------------------

def write_lsblk_wrapper(bin_dir, listing_dir, before):
    """An `lsblk` that runs `before` (shell), then the fake listing in `listing_dir`."""
    path = os.path.join(bin_dir, "lsblk")
    with open(path, "w") as script:
        script.write("#!/bin/sh\n%s\nexec '%s/lsblk' \"$@\"\n" % (before, listing_dir))
    os.chmod(path, 0o755)
    return path


@pytest.mark.skipif(conftest.UNDER_WINE, reason="Windows asks the system for its drives and starts no program")
def test_drive_query_sees_no_descriptor_of_the_service_and_is_cut_off_when_stuck(
        tmp_path_factory, root, drive, keyed):
    bin_dir, listing_dir = str(tmp_path_factory.mktemp("bin")), str(tmp_path_factory.mktemp("listing"))
    store.write_fake_lsblk(listing_dir, [(False, "/"), (True, drive)])
    fds = os.path.join(bin_dir, "fds")
    # A subshell lists the script's own descriptors ($$ stays the script's),
    # so that the redirection does not add one.
    script = write_lsblk_wrapper(
        bin_dir, listing_dir,
        '(for f in /proc/$$/fd/*; do printf "%%s " "${f##*/}"; readlink "$f" || echo; done) > %s' % fds)
    service = start_module_service(tmp_path_factory.mktemp("cwd"), root,
                                   {"PATH": bin_dir + os.pathsep + os.environ["PATH"]})
    try:
        client = protocol.Client()
        assert sign_in(client, "keyed", PICKS, folder="device") == store.sign_in(root, "keyed", PICKS,
                                                                                key_text(drive, "keyed"))
        with open(fds) as listing:
            entries = [line.split(" ", 1) for line in listing.read().splitlines()]
        # The shell keeps its script open; whatever else is open came from the service.
        seen = {fd: target for fd, target in entries if target and target != script}
        assert seen.keys() == {"0", "1", "2"}, seen
        assert seen["0"] == seen["2"] == "/dev/null" and seen["1"].startswith("pipe:")

        write_lsblk_wrapper(bin_dir, listing_dir, "sleep 60")  # a drive that hangs the query
        began = time.monotonic()
        assert sign_in(client, "keyed", PICKS, folder="device") == "usb_fail"
        assert 4.5 < time.monotonic() - began < 25
        assert "lsblk did not answer within 5 s" in service.stderr_text()
    finally:
        service.close()
