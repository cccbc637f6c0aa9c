"""The HTTP layer seen from raw sockets: routes, cross-origin headers, the
request-target rules, the head limit, timeouts and keep-alive."""

from __future__ import annotations

import email.utils
import json
import socket
import time

import pytest

import protocol

HOST, PORT = "127.0.0.1", 7705
CORS_ANSWER = {
    "access-control-allow-origin": "*",
    "access-control-allow-methods": "POST, OPTIONS",
    "access-control-allow-headers": "Content-Type",
}
ALLOW_ANY = {"access-control-allow-origin": "*"}


class Answer:
    def __init__(self, status_line: str, fields: list[tuple[str, str]], body: bytes):
        self.status_line = status_line
        self.status = int(status_line.split(" ")[1])
        self.fields = fields  # as on the wire, in order
        self.body = body

    def headers(self) -> dict[str, str]:
        """Every header but the length and date the HTTP layer adds."""
        return {n: v for n, v in self.fields if n not in ("content-length", "date")}


class Wire:
    """One raw connection; reads responses exactly as sent."""

    def __init__(self, timeout: float = 15.0, *, source: tuple[str, int] | None = None):
        self.sock = socket.create_connection((HOST, PORT), timeout=timeout, source_address=source)
        self.pending = b""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.sock.close()

    def send(self, data: bytes) -> "Wire":
        self.sock.sendall(data)
        return self

    def _more(self) -> bytes:
        try:
            return self.sock.recv(65536)
        except ConnectionResetError:
            return b""

    def closed_by_peer(self) -> bool:
        """True when the service closed the connection without sending more."""
        while True:
            chunk = self._more()
            if not chunk:
                return self.pending == b""
            self.pending += chunk

    def answer(self) -> Answer | None:
        while b"\r\n\r\n" not in self.pending:
            chunk = self._more()
            if not chunk:
                assert self.pending == b"", f"closed inside a head: {self.pending[:80]!r}"
                return None
            self.pending += chunk
        head, self.pending = self.pending.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        fields = []
        for line in lines[1:]:
            name, value = line.split(": ", 1)
            fields.append((name, value))
        lengths = [v for n, v in fields if n.lower() == "content-length"]
        assert len(lengths) == 1, fields
        length = int(lengths[0])
        while len(self.pending) < length:
            chunk = self._more()
            assert chunk, "closed inside a body"
            self.pending += chunk
        body, self.pending = self.pending[:length], self.pending[length:]
        return Answer(lines[0], fields, body)


def request(method: str, target: bytes | str, extra: bytes = b"", version: str = "1.1") -> bytes:
    if isinstance(target, str):
        target = target.encode("latin-1")
    return (method.encode() + b" " + target + b" HTTP/" + version.encode() + b"\r\nHost: 127.0.0.1:7705\r\n"
            + extra + b"\r\n")


def one_answer(data: bytes) -> tuple[Answer | None, Wire]:
    wire = Wire()
    wire.send(data)
    return wire.answer(), wire


def assert_well_formed(answer: Answer) -> None:
    names = [n for n, _ in answer.fields]
    assert all(n == n.lower() for n in names), names
    assert len(names) == len(set(names)), names
    assert "content-type" not in names
    assert dict(answer.fields)["content-length"] == str(len(answer.body))
    assert email.utils.parsedate_to_datetime(dict(answer.fields)["date"]) is not None


def assert_still_serving(key_text: bytes) -> None:
    answer, wire = one_answer(request("GET", "/share_key"))
    wire.sock.close()
    assert answer is not None and answer.status == 200 and answer.body == key_text


@pytest.fixture(scope="module")
def key_text(module_service) -> bytes:
    answer, wire = one_answer(request("GET", "/share_key"))
    wire.sock.close()
    return answer.body


# (method, target, status, headers beyond length and date, body is the key)
ROUTES = [
    ("GET", "/share_key", 200, ALLOW_ANY, True),
    ("GET", "/share_key?x=1&y={[]}", 200, ALLOW_ANY, True),
    ("GET", "/share_key#fragment", 200, ALLOW_ANY, True),
    ("GET", "/share_key?x#\"<>\xff", 200, ALLOW_ANY, True),
    ("OPTIONS", "/share_key", 200, CORS_ANSWER, False),
    ("OPTIONS", "/js_request", 200, CORS_ANSWER, False),
    ("OPTIONS", "/js_request?anything", 200, CORS_ANSWER, False),
    ("POST", "/js_request", 404, ALLOW_ANY, False),
    ("POST", "/share_key", 404, ALLOW_ANY, False),
    ("HEAD", "/share_key", 404, ALLOW_ANY, False),
    ("PUT", "/share_key", 404, ALLOW_ANY, False),
    ("DELETE", "/js_request", 404, ALLOW_ANY, False),
    ("GET", "/share_key/", 404, ALLOW_ANY, False),
    ("GET", "/Share_key", 404, ALLOW_ANY, False),
    ("GET", "/", 404, ALLOW_ANY, False),
    ("GET", "/js_request/", 404, ALLOW_ANY, False),
    ("GET", "/share_key/x", 404, ALLOW_ANY, False),
    ("GET", '/share_"{key}', 404, ALLOW_ANY, False),  # allowed bytes in a path
    ("OPTIONS", "*", 404, ALLOW_ANY, False),
]


@pytest.mark.parametrize("method,target,status,headers,is_key", ROUTES)
def test_route_table(key_text, method, target, status, headers, is_key):
    answer, wire = one_answer(request(method, target))
    with wire:
        assert answer.status == status
        assert answer.headers() == headers
        assert answer.body == (key_text if is_key else b"")
        assert_well_formed(answer)
        # Every routed answer keeps the connection open.
        assert wire.send(request("GET", "/share_key")).answer().body == key_text


@pytest.mark.parametrize("target", [
    b'/js_request?a"b',
    b"/js_request?a b",
    b"/js_request?caf\xc3\xa9",
    b"/js_request?\x7f",
    b"/js_request?<x>",
    b"/js_request?a\tb",
    b"/share_key?a\x80",
    b"/share`key",
    b"/share key",
    b"/share<key",
    b"/sh\xffare_key",
])
def test_disallowed_target_byte_answers_400_and_closes(key_text, target):
    answer, wire = one_answer(request("GET", target))
    with wire:
        assert answer.status == 400
        assert answer.body == b""
        assert answer.headers() == {"connection": "close"}
        assert_well_formed(answer)
        assert wire.closed_by_peer()
    assert_still_serving(key_text)


@pytest.mark.parametrize("data", [
    b"\x00\x01\x02garbage\r\n\r\n",
    b"GET\r\n\r\n",
    b"GET /share_key HTTP/2.0\r\n\r\n",
    b"GET /share_key HTTP/1.1\r\nno colon here\r\n\r\n",
    b"GET /share_key HTTP/1.1\r\nContent-Length: -4\r\n\r\n",
    b"GET /share_key HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n\r\n",
])
def test_broken_request_answers_400(key_text, data):
    answer, wire = one_answer(data)
    with wire:
        assert answer.status == 400 and answer.body == b""
        assert "access-control-allow-origin" not in answer.headers()
        assert wire.closed_by_peer()
    assert_still_serving(key_text)


@pytest.mark.parametrize("data", [
    request("GET", "/js_request?" + "a" * 200_000),
    request("GET", "/share_key", b"X-Big: " + b"b" * 200_000 + b"\r\n"),
    request("GET", "/share_key", b"".join(b"X-%d: %s\r\n" % (i, b"c" * 100) for i in range(2000))),
    b"GET /share_key HTTP/1.1\r\nX-Unended: " + b"d" * 200_000,
])
def test_head_over_the_limit_answers_431(key_text, data):
    with Wire() as wire:
        try:
            wire.send(data)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the answer was sent before all of the head went out
        answer = wire.answer()
        assert answer.status == 431 and answer.body == b""
        assert "access-control-allow-origin" not in answer.headers()
    assert_still_serving(key_text)


def test_huge_field_within_the_limit_is_served(key_text):
    # Field values this long break some parsers' field storage.
    answer, wire = one_answer(request("GET", "/share_key", b"X-Long: " + b"e" * 100_000 + b"\r\n"))
    with wire:
        assert answer.status == 200 and answer.body == key_text
    assert_still_serving(key_text)


@pytest.mark.parametrize("sent", [b"", b"GET /share_key HTTP/1.1\r\nHost: 127.0.0.1:7705\r\n"])
def test_head_not_complete_in_time_answers_408(key_text, sent):
    answer, wire = one_answer(sent)
    with wire:
        assert answer.status == 408 and answer.body == b""
        assert "access-control-allow-origin" not in answer.headers()
        assert wire.closed_by_peer()
    assert_still_serving(key_text)


def test_trickling_client_does_not_extend_the_head_deadline(key_text):
    head = request("GET", "/share_key", b"X-Slow: " + b"s" * 60 + b"\r\n")
    with Wire() as wire:
        wire.sock.settimeout(0.25)
        answered = b""
        for byte in head[:-2]:  # never completes the head
            try:
                wire.sock.sendall(bytes([byte]))
                answered += wire.sock.recv(65536)
            except socket.timeout:
                continue
            except (BrokenPipeError, ConnectionResetError):
                break
            if answered:
                break
        assert answered.startswith(b"HTTP/1.1 408 "), answered


def test_idle_keep_alive_connection_is_closed_without_answer(key_text):
    answer, wire = one_answer(request("GET", "/share_key"))
    with wire:
        assert answer.status == 200
        assert wire.closed_by_peer()


def test_requests_on_one_connection_are_answered_in_order(key_text):
    body = b"hello"
    chunked = b"5\r\nhello\r\n0\r\n\r\n"
    pipeline = (request("OPTIONS", "/share_key")
                + request("GET", "/share_key", b"Content-Length: 5\r\n") + body
                + request("POST", "/share_key", b"Transfer-Encoding: chunked\r\n") + chunked
                + request("GET", "/share_key?again"))
    with Wire() as wire:
        wire.send(pipeline)
        got = [wire.answer() for _ in range(4)]
        assert [a.status for a in got] == [200, 200, 404, 200]
        assert got[0].headers() == CORS_ANSWER
        assert got[1].body == key_text and got[3].body == key_text


@pytest.mark.parametrize("extra,keeps_open", [(b"", False), (b"Connection: keep-alive\r\n", True)])
def test_http_1_0(key_text, extra, keeps_open):
    answer, wire = one_answer(request("GET", "/share_key", extra, version="1.0"))
    with wire:
        assert answer.status_line == "HTTP/1.0 200 OK"
        assert answer.body == key_text
        assert_well_formed(answer)
        if keeps_open:
            assert answer.headers()["connection"] == "keep-alive"
            assert wire.send(request("GET", "/share_key", extra, version="1.0")).answer().status == 200
        else:
            assert wire.closed_by_peer()


def test_connection_close_is_honoured(key_text):
    answer, wire = one_answer(request("GET", "/share_key", b"Connection: close\r\n"))
    with wire:
        assert answer.headers() == {**ALLOW_ANY, "connection": "close"}
        assert wire.closed_by_peer()


def test_truncated_requests_leave_the_service_usable(key_text):
    for data in (b"GET /share_key HT", b"GET /share_key HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc"):
        with Wire() as wire:
            wire.send(data)
            wire.sock.shutdown(socket.SHUT_WR)
            while wire._more():
                pass
    assert_still_serving(key_text)


def test_many_connections_at_once(key_text):
    wires = [Wire() for _ in range(300)]
    try:
        for wire in wires:
            wire.send(request("GET", "/share_key"))
        assert all(wire.answer().body == key_text for wire in wires)
    finally:
        for wire in wires:
            wire.sock.close()


def test_js_request_sees_the_query_only_up_to_hash(module_service):
    client = protocol.Client()
    target = protocol.target_for(client.envelope("login_check")) + "#%22not-json\"<>"
    assert protocol.open_answer(protocol.http_get(target), client.key) == "false"


def test_js_request_body_is_ignored(module_service):
    client = protocol.Client()
    target = protocol.target_for(client.envelope("login_check"))
    with Wire() as wire:
        wire.send(request("GET", target, b"Content-Length: 11\r\n") + b"{not:json}!")
        answer = wire.answer()
        assert answer.status == 200 and answer.headers() == ALLOW_ANY
        envelope = json.loads(answer.body)
        assert client.key.open(envelope) == b"false"


def chunked(*parts: bytes, trailer: bytes = b"") -> bytes:
    return b"".join(b"%x\r\n%s\r\n" % (len(p), p) for p in parts) + b"0\r\n" + trailer + b"\r\n"


TE_CHUNKED = b"Transfer-Encoding: chunked\r\n"
SMALL_BODY = 8 * 1024  # the most a request may carry along and still be served


@pytest.mark.parametrize("extra,body", [
    (b"Content-Length: %d\r\n" % SMALL_BODY, b"x" * SMALL_BODY),
    (TE_CHUNKED, chunked(b"hello", b"world")),
    (TE_CHUNKED, chunked(b"x" * 4000, b"y" * 4000, trailer=b"X-After: 1\r\n")),
], ids=["length", "chunked", "chunked-trailer"])
def test_small_body_is_ignored_and_the_next_request_found(key_text, extra, body):
    with Wire() as wire:
        wire.send(request("GET", "/share_key", extra) + body + request("OPTIONS", "/share_key"))
        first, second = wire.answer(), wire.answer()
        assert first.status == 200 and first.body == key_text
        assert second.headers() == CORS_ANSWER


BODIES_PAST_THE_BOUND = [
    (b"Content-Length: %d\r\n" % (SMALL_BODY + 1), b""),  # refused on the announcement alone
    (b"Content-Length: 1000000000000\r\n", b""),
    (TE_CHUNKED, b"%x\r\n" % (SMALL_BODY + 1)),
    (TE_CHUNKED, b"1000\r\n" + b"a" * 4096 + b"\r\n1000\r\n" + b"b" * 4096 + b"\r\n1\r\n"),
    # Framing counts too: short chunks with long extensions, a trailer, or a
    # chunk-size line that never ends.
    (TE_CHUNKED, b"".join(b"1;ext=%s\r\na\r\n" % (b"e" * 40) for _ in range(300))),
    (TE_CHUNKED, b"0\r\n" + b"".join(b"X-T%d: %s\r\n" % (i, b"t" * 60) for i in range(200))),
    (TE_CHUNKED, b"1;" + b"a" * 300_000),
]


@pytest.mark.parametrize("extra,body", BODIES_PAST_THE_BOUND,
                         ids=["length", "huge-length", "chunk-size", "chunk-data", "extensions", "trailer",
                              "endless-line"])
def test_body_past_the_bound_answers_413_and_closes(key_text, extra, body):
    with Wire() as wire:
        try:
            wire.send(request("GET", "/share_key", extra) + body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # refused before all of it went out
        answer = wire.answer()
        assert answer is not None and answer.status == 413 and answer.body == b""
        assert answer.headers() == {"connection": "close"}
        assert_well_formed(answer)
        assert wire.closed_by_peer()
    assert_still_serving(key_text)


def test_endless_chunk_line_is_answered_and_cut_off(key_text):
    # The attack that once grew the service by hundreds of megabytes: the
    # answer comes while the client is still sending, and the connection is
    # closed however long the client goes on.
    with Wire() as wire:
        wire.send(request("GET", "/share_key", TE_CHUNKED) + b"1;" + b"a" * 300_000)
        answer = wire.answer()
        assert answer.status == 413
        deadline = time.monotonic() + 10
        with pytest.raises((BrokenPipeError, ConnectionResetError)):
            while time.monotonic() < deadline:
                wire.sock.sendall(b"a" * 65536)
    assert_still_serving(key_text)
