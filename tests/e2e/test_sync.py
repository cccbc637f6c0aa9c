"""sync, sync_status and profile_req through the real protocol, against fake
sync services on 127.0.0.1:7704 that answer well, oddly or not at all."""

from __future__ import annotations

import socket
import struct
import threading
from pathlib import Path

import pytest

import conftest
import protocol

SYNC_PORT = 7704
WORD = b"VELKTROVANDS"


class FakeSyncPeer:
    """Listens on 127.0.0.1:7704 and hands every accepted connection to
    `behaviour(connection, peer)`, on its own thread, until the block ends."""

    def __init__(self, behaviour):
        self.behaviour = behaviour
        self.connections = 0
        self.closed_by_service = threading.Event()
        self._stop = threading.Event()

    def __enter__(self):
        conftest.wait_until_port_free(SYNC_PORT)
        self._listener = socket.socket()
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((conftest.HOST, SYNC_PORT))
        self._listener.listen()
        self._listener.settimeout(0.1)
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join(30)
        self._listener.close()

    def _serve(self):
        while not self._stop.is_set():
            try:
                connection, _ = self._listener.accept()
            except socket.timeout:
                continue
            self.connections += 1
            with connection:
                self.behaviour(connection, self)


def answers(data: bytes):
    def behaviour(connection, _peer):
        connection.sendall(data)
    return behaviour


def stays_silent(connection, peer):
    """Accepts and never sends; notes when the service gives up and closes."""
    connection.settimeout(30)
    try:
        if connection.recv(1) == b"":
            peer.closed_by_service.set()
    except OSError:
        pass


def resets(connection, _peer):
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


@pytest.fixture
def client(module_service):
    return protocol.Client()


def remove(path: Path) -> None:
    if path.is_dir():
        path.rmdir()
    elif path.exists():
        path.unlink()


@pytest.fixture
def path_file(module_service):
    """./path.txt of the running service, absent at the start of each test."""
    path = module_service.cwd / "path.txt"
    remove(path)
    yield path
    remove(path)


def new_diagnostics(service, before: str) -> str:
    return service.stderr_text()[len(before):]


def test_sync_without_a_listener_fails_and_keeps_path_file(client, path_file):
    conftest.wait_until_port_free(SYNC_PORT)
    assert client.call("sync") == "fail"
    assert not path_file.exists()
    path_file.write_bytes(b"/kept")
    assert client.call("sync") == "fail"
    assert path_file.read_bytes() == b"/kept"


@pytest.mark.parametrize("answer, expected_root", [
    (WORD + b"E:/store", b"E:/store"),
    (WORD, b""),
    (WORD + b"/srv/store/\n", b"/srv/store/\n"),
    (WORD + b" /r \xc3\xa9\xe2\x82\xac", b" /r \xc3\xa9\xe2\x82\xac"),
    (WORD + WORD, WORD),
    # One read of at most 1,024 bytes: the rest is never read.
    (WORD + b"x" * 2000, b"x" * (1024 - len(WORD))),
], ids=["root", "word alone", "line feed kept", "utf8 and blanks", "word twice", "cut at 1024"])
def test_sync_writes_what_follows_the_word(client, path_file, answer, expected_root):
    path_file.write_bytes(b"/a/previous/root/that/is/longer")
    with FakeSyncPeer(answers(answer)) as peer:
        assert client.call("sync") == "SyncFinished"
    assert peer.connections == 1
    assert path_file.read_bytes() == expected_root


@pytest.mark.parametrize("answer", [
    b"VELKTROVANDZE:/store",
    b"velktrovandsE:/store",
    b"XVELKTROVANDSE:/store",
], ids=["other word", "lower case", "shifted"])
def test_sync_with_another_word_leaves_path_file(client, path_file, answer):
    path_file.write_bytes(b"/kept")
    with FakeSyncPeer(answers(answer)):
        assert client.call("sync") == "fail"
    assert path_file.read_bytes() == b"/kept"


@pytest.mark.parametrize("behaviour, diagnostic", [
    (answers(b""), "shorter"),
    (answers(WORD[:11]), "shorter"),
    (answers(WORD + b"/root\xff"), "UTF-8"),
    (answers(b"\xffVELKTROVANDS/root"), "UTF-8"),
    (answers(WORD[:11] + "\u00e9/x".encode()), "inside a character"),
    # Under Wine a reset right after the accept shows, by timing, as a failed
    # connect ("fail"), a failed read or the end of the answer.
    pytest.param(resets, "sync read", marks=pytest.mark.skipif(
        conftest.UNDER_WINE, reason="Wine reports a reset right after the accept in one of three ways, by timing")),
], ids=["closes without sending", "eleven bytes", "bad utf8 in root", "bad utf8 first",
        "word ends inside a character", "reset"])
def test_unusable_sync_answers_abandon_the_request(client, path_file, module_service, behaviour, diagnostic):
    path_file.write_bytes(b"/kept")
    before = module_service.stderr_text()
    with FakeSyncPeer(behaviour):
        assert client.call("sync") is None
    assert path_file.read_bytes() == b"/kept"
    lines = new_diagnostics(module_service, before).splitlines()
    assert len(lines) == 1 and diagnostic in lines[0], lines
    assert client.call("login_check") == "false"


def test_silent_sync_service_gives_fail_and_frees_the_service(client, path_file):
    path_file.write_bytes(b"/kept")
    with FakeSyncPeer(stays_silent) as peer:
        # The socket timeout guards against a hang: the service gives up on
        # the peer well before it.
        answer = protocol.http_get(protocol.target_for(client.envelope("sync")), timeout=10.0)
        assert protocol.open_answer(answer, client.key) == "fail"
        assert peer.closed_by_service.wait(10)
        assert path_file.read_bytes() == b"/kept"
        assert client.call("login_check") == "false"


def test_sync_status(client, path_file, tmp_path):
    root = tmp_path / "root"
    root.mkdir()
    assert client.call("sync_status") == "SyncStatusFail"  # no ./path.txt

    path_file.write_text(str(root))
    assert client.call("sync_status") == "SyncStatusFail"  # no index.json
    (root / "index.json").write_text("{}")
    assert client.call("sync_status") == "SyncStatusSuccess"
    # Used verbatim: a line feed after the root names another folder.
    path_file.write_text(str(root) + "\n")
    assert client.call("sync_status") == "SyncStatusFail"
    path_file.write_text(str(root) + "/")
    assert client.call("sync_status") == "SyncStatusSuccess"

    (root / "index.json").unlink()
    (root / "index.json").mkdir()  # a folder of that name counts
    path_file.write_text(str(root))
    assert client.call("sync_status") == "SyncStatusSuccess"

    path_file.write_bytes(str(root).encode() + b"\xff")
    assert client.call("sync_status") is None


def test_empty_root_names_index_at_the_top(client, path_file):
    path_file.write_bytes(b"")
    top_index = Path("/index.json")
    assert client.call("sync_status") == ("SyncStatusSuccess" if top_index.exists() else "SyncStatusFail")
    if not top_index.exists():
        assert client.call("profile_req") is None


def test_relative_root_is_taken_from_the_service_folder(client, path_file, module_service):
    (module_service.cwd / "store").mkdir(exist_ok=True)
    (module_service.cwd / "store" / "index.json").write_bytes(b"relative")
    path_file.write_bytes(b"store")
    assert client.call("sync_status") == "SyncStatusSuccess"
    assert client.call("profile_req") == "relative"


@pytest.mark.parametrize("index", [
    b'{"accounts": ["a", "b"]}\r\n  ',
    "caf\u00e9 \u20ac \U0001F600 not JSON at all {".encode(),
    b"",
    b"x" * 100_000,
], ids=["json with crlf and blanks", "utf8 text", "empty", "large"])
def test_profile_req_returns_index_byte_for_byte(client, path_file, tmp_path, index):
    (tmp_path / "index.json").write_bytes(index)
    path_file.write_text(str(tmp_path))
    assert client.call("profile_req").encode() == index


def test_profile_req_abandons_without_a_readable_index(client, path_file, tmp_path, module_service):
    assert client.call("profile_req") is None  # no ./path.txt
    path_file.write_text(str(tmp_path))
    assert client.call("profile_req") is None  # no index.json
    (tmp_path / "index.json").write_bytes(b"bad \xff")
    assert client.call("profile_req") is None
    (tmp_path / "index.json").unlink()
    (tmp_path / "index.json").mkdir()
    assert client.call("profile_req") is None
    assert module_service.alive()
    assert client.call("login_check") == "false"


def test_sync_then_status_then_index(client, path_file, tmp_path):
    (tmp_path / "index.json").write_text('{"n":1}')
    with FakeSyncPeer(answers(WORD + str(tmp_path).encode())):
        assert client.call("sync") == "SyncFinished"
    assert client.call("sync_status") == "SyncStatusSuccess"
    assert client.call("profile_req") == '{"n":1}'
    # Nothing is cached: a later sync takes effect on the next request.
    other = tmp_path / "other"
    other.mkdir()
    (other / "index.json").write_text("second")
    with FakeSyncPeer(answers(WORD + str(other).encode())):
        assert client.call("sync") == "SyncFinished"
    assert client.call("profile_req") == "second"
