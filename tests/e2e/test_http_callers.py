"""Which callers /js_request refuses: web pages (by Origin, or by the fetch
mode of their elements and navigations) and other host names (by Host),
while the extension keeps working."""

from __future__ import annotations

import socket

import pytest

import protocol
from conftest import HOST, PORT

# Headers as sent; None drops the Host header that http_get adds.
REFUSED = [
    {"Origin": "https://example.com"},
    {"Origin": "null"},
    {"Origin": "http://127.0.0.1:7705"},
    {"Origin": "chrome-extension:/abc"},
    {"Origin": "xchrome-extension://abc"},
    {"Host": "evil.example:7705"},
    {"Host": "127.0.0.1"},
    {"Host": "localhost:7706"},
    {"Host": "127.0.0.1:7705.evil.example"},
    {"Origin": "moz-extension://abc", "Host": "evil.example"},
    # What a page's <img>, <script>, <iframe>, form GET or link sends: no Origin.
    {"Sec-Fetch-Mode": "no-cors", "Sec-Fetch-Site": "cross-site", "Sec-Fetch-Dest": "image"},
    {"Sec-Fetch-Mode": "navigate", "Sec-Fetch-Site": "cross-site", "Sec-Fetch-Dest": "iframe"},
    {"Sec-Fetch-Mode": "navigate", "Sec-Fetch-Site": "none", "Sec-Fetch-Dest": "document"},
    {"Sec-Fetch-Mode": "same-origin"},
    {"Sec-Fetch-Mode": ""},
    # An extension origin does not excuse a mode no extension fetch sends.
    {"Origin": "chrome-extension://abcdefghijklmnop", "Sec-Fetch-Mode": "no-cors"},
]
ACCEPTED = [
    {},
    {"Host": None},
    {"Host": "localhost:7705"},
    {"Host": "LocalHost:7705"},
    {"Origin": "chrome-extension://abcdefghijklmnop"},
    {"Origin": "moz-extension://0c3e1b2a-1111-2222-3333-444455556666"},
    {"Origin": "safari-web-extension://ABCD", "Host": "localhost:7705"},
    # An extension's fetch with host permissions, and without them.
    {"Sec-Fetch-Mode": "cors", "Sec-Fetch-Site": "none", "Sec-Fetch-Dest": "empty"},
    {"Origin": "chrome-extension://abcdefghijklmnop", "Sec-Fetch-Mode": "cors",
     "Sec-Fetch-Site": "cross-site", "Sec-Fetch-Dest": "empty"},
]


@pytest.mark.parametrize("headers", REFUSED)
def test_foreign_callers_are_refused_before_the_command(module_service, headers):
    # Invalid JSON would be abandoned without any answer: a 403 shows that the
    # request never reached the dispatcher.
    answer = protocol.http_get("/js_request?not-json", headers)
    assert answer is not None
    assert answer.status == 403 and answer.body == b""
    assert "content-type" not in answer.headers
    client = protocol.Client()
    refused = protocol.http_get(protocol.target_for(client.envelope("login_check")), headers)
    assert refused.status == 403 and refused.body == b""


@pytest.mark.parametrize("headers", ACCEPTED)
def test_extension_callers_are_served(module_service, headers):
    client = protocol.Client()
    assert client.call("login_check", headers=headers) == "false"


@pytest.mark.parametrize("headers", REFUSED[:2] + REFUSED[10:11])
def test_refusal_covers_js_request_only(module_service, headers):
    for method, target in (("GET", "/share_key"), ("OPTIONS", "/js_request")):
        raw = (f"{method} {target} HTTP/1.1\r\n" + "".join(f"{k}: {v}\r\n" for k, v in headers.items())
               + "\r\n").encode()
        with socket.create_connection((HOST, PORT), timeout=15) as sock:
            sock.sendall(raw)
            assert sock.recv(65536).startswith(b"HTTP/1.1 200 ")


@pytest.mark.parametrize("trailer, status", [
    (b"Sec-Fetch-Mode: no-cors\r\n", b"403"),
    (b"Origin: https://example.com\r\n", b"403"),
    (b"X-After: 1\r\n", b"200"),
])
def test_a_chunked_body_trailer_is_checked_like_the_head(module_service, trailer, status):
    target = protocol.target_for(protocol.Client().envelope("login_check"))
    raw = (f"GET {target} HTTP/1.1\r\nHost: {HOST}:{PORT}\r\nTransfer-Encoding: chunked\r\n\r\n".encode()
           + b"5\r\nhello\r\n0\r\n" + trailer + b"\r\n")
    with socket.create_connection((HOST, PORT), timeout=15) as sock:
        sock.sendall(raw)
        assert sock.recv(65536).startswith(b"HTTP/1.1 " + status + b" ")
