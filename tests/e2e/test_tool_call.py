"""The companion tool against the service, both ours: `gridkey sync-serve`
as the sync service, `gridkey call` as the extension, and their errors."""

from __future__ import annotations

import random
import signal
import socket
import subprocess

import pytest

import conftest
from conftest import sync_serve
from reference import store

SYNC_PORT = conftest.SYNC_PORT
WORD = b"VELKTROVANDS"
BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def tool(*args: str | bytes, timeout: float = 60) -> subprocess.CompletedProcess:
    return subprocess.run(conftest.tool_command(*args), capture_output=True, timeout=timeout, stdin=subprocess.DEVNULL,
                          env=conftest.tool_env())


def call(*args: str | bytes) -> tuple[int, str, str]:
    done = tool("call", *args)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def stop(process: subprocess.Popen, sig: int) -> int:
    """Sends `sig` and returns the exit status. Windows has no SIGTERM, and
    under Wine it would end the program without running any of its code: a
    Windows tool gets SIGINT, which Wine delivers as Ctrl-C."""
    process.send_signal(signal.SIGINT if conftest.TOOL_UNDER_WINE else sig)
    return process.wait(10)


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
def test_sync_flows_through_the_tool(service, tmp_path, sig):
    if conftest.TOOL_UNDER_WINE and sig == signal.SIGTERM:
        pytest.skip("the same as SIGINT for a Windows tool (see stop)")
    root = tmp_path / "root \u00e9"
    root.mkdir()
    (root / "index.json").write_bytes('{"accounts":["a"]} \u20ac\n'.encode())
    path_file = service.cwd / "path.txt"

    assert call("sync_status") == (0, "SyncStatusFail\n", "")
    with sync_serve(str(root)) as serve:
        assert call("sync") == (0, "SyncFinished\n", "")
        assert stop(serve, sig) == 0
    assert path_file.read_bytes() == str(root).encode()
    assert call("sync_status") == (0, "SyncStatusSuccess\n", "")
    assert call("profile_req") == (0, '{"accounts":["a"]} \u20ac\n\n', "")

    conftest.wait_until_port_free(SYNC_PORT)
    assert call("sync") == (0, "fail\n", "")
    assert path_file.read_bytes() == str(root).encode()


def test_sync_serve_with_the_word_alone(service):
    with sync_serve("") as serve:
        assert call("sync") == (0, "SyncFinished\n", "")
        assert stop(serve, signal.SIGTERM) == 0
    assert (service.cwd / "path.txt").read_bytes() == b""


def test_sync_serve_answers_every_connection_then_closes():
    root = "/srv/st\u00f6re/ with blanks/".encode()
    with sync_serve(root) as serve:
        for _ in range(3):
            with socket.create_connection((conftest.HOST, SYNC_PORT), timeout=10) as peer:
                received = b""
                while chunk := peer.recv(4096):
                    received += chunk
            assert received == WORD + root
        assert stop(serve, signal.SIGINT) == 0


def test_sync_serve_misuse():
    missing = tool("sync-serve")
    assert missing.returncode != 0 and b"ROOT" in missing.stderr
    extra = tool("sync-serve", "/a", "/b")
    assert extra.returncode != 0
    shown = tool("sync-serve", "--help")
    assert shown.returncode == 0 and b"7704" in shown.stdout

    conftest.wait_until_port_free(SYNC_PORT)
    with socket.socket() as holder:
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind((conftest.HOST, SYNC_PORT))
        holder.listen()
        busy = tool("sync-serve", "/r", timeout=10)
    assert busy.returncode == 1
    assert b"cannot listen on 127.0.0.1:7704" in busy.stderr


def test_call_without_the_service_exits_2():
    for _ in range(5):
        conftest.wait_until_port_free()
        status, out, err = call("login_check")
        if status != 0:  # 0: another engineer's service took the port meanwhile
            break
    assert (status, out) == (2, "")
    assert "not running" in err


def test_abandoned_request_exits_1(service):
    status, out, err = call("profile_req")  # no ./path.txt
    assert (status, out) == (1, "")
    assert "without answering" in err
    assert call("login_check") == (0, "false\n", "")


def test_oversized_request_is_refused_with_431(service):
    # A Windows command line holds at most 32,767 characters; 20,000 are
    # still far past the service's limit once sealed.
    status, out, err = call("logout", "x" * (20_000 if conftest.TOOL_UNDER_WINE else 100_000))
    assert (status, out) == (3, "")
    assert "431" in err
    assert call("login_check") == (0, "false\n", "")


@pytest.mark.parametrize("args", [
    [],
    ["login_check", "body", "extra"],
    ["--bogus", "login_check"],
    [b"\xff"],
    ["images_req", b"acct\xff"],
    ["--origin"],
], ids=["no command", "too many", "unknown option", "command not utf8", "body not utf8", "option without value"])
def test_bad_arguments_exit_non_zero_with_usage(args):
    if conftest.TOOL_UNDER_WINE and any(isinstance(arg, bytes) for arg in args):
        pytest.skip("a Windows command line is UTF-16: Wine turns bytes that are not UTF-8 into characters")
    done = tool("call", *args)
    assert done.returncode not in (0, 1, 2, 3)
    assert b"--help" in done.stderr
    assert done.stdout == b""


@pytest.mark.parametrize("flags, refused", [
    (["--origin", "https://example.com"], True),
    (["--origin", "null"], True),
    (["--host", "evil.example:7705"], True),
    (["--host", "127.0.0.1:7704"], True),
    (["--origin", "chrome-extension://abcdef", "--host", "LOCALHOST:7705"], False),
    (["--origin", "moz-extension://x"], False),
    (["--host", ""], False),
], ids=["web origin", "null origin", "foreign host", "wrong port", "extension via localhost", "firefox extension",
        "no host header"])
def test_origin_and_host_flags(service, flags, refused):
    status, out, err = call(*flags, "login_check")
    if refused:
        assert (status, out) == (3, "")
        assert "403" in err
    else:
        assert (status, out, err) == (0, "false\n", "")


@pytest.fixture(scope="module")
def account_root(tmp_path_factory):
    """A store with the account "12", whose ID also reads as a JSON number."""
    root = tmp_path_factory.mktemp("store")
    rng = random.Random(12)
    cells = ["".join(rng.choice(BASE64) for _ in range(200)) for _ in range(4)]
    store.make_demo_account(str(root), "12", 2, cells, [])
    return root


@pytest.mark.parametrize("args, status, answer", [
    (["images_req", "12"], 1, None),                 # a JSON number: images_req wants a string
    (["images_req", "--text", "12"], 0, '"matrix_size":2'),
    (["images_req", '"12"'], 0, '"matrix_size":2'),  # a JSON string
    (["images_req", ".."], 0, "AccountNotSet"),      # not JSON: sent as the string ".."
    (["images_req", "{}"], 1, None),
    (["images_req"], 1, None),                       # no body member at all
], ids=["number", "text flag", "json string", "plain string", "object", "no body"])
def test_body_is_json_when_it_parses(service, account_root, args, status, answer):
    (service.cwd / "path.txt").write_text(str(account_root))
    got_status, out, _ = call(*args)
    assert got_status == status
    if answer is None:
        assert out == ""
    else:
        assert answer in out


def test_sign_in_with_an_object_body(service, account_root):
    (service.cwd / "path.txt").write_text(str(account_root))
    assert call("images_req", "--text", "12")[0] == 0
    status, out, _ = call("login_gen", '{"data": {"folder": "vault", "pass": [0, 1, 2, 3]}}')
    assert status == 0 and out.strip() not in ("fail", "incorrect", "usb_fail")
    assert call("login_check") == (0, "true\n", "")
    assert call("logout") == (0, "logged_out\n", "")
