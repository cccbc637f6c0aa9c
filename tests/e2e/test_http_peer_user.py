"""/js_request answers only clients of the operating-system user the service
runs as: another local account gets 403 and nothing runs, while /share_key
and the cross-origin answers stay open to it."""

from __future__ import annotations

import os
import pwd
import subprocess
import sys

import pytest

import protocol

# Sends its standard input to the service and prints what comes back.
RAW_CLIENT = r"""
import socket, sys
with socket.create_connection(("127.0.0.1", 7705), timeout=20) as s:
    s.sendall(sys.stdin.buffer.read())
    got = b""
    while b"\r\n\r\n" not in got:
        chunk = s.recv(65536)
        if not chunk:
            break
        got += chunk
sys.stdout.buffer.write(got)
"""


def exchange_as(user: str, data: bytes) -> bytes:
    """What the service sends back to a client running as `user`."""
    entry = pwd.getpwnam(user)

    def drop_privileges():
        os.setgroups([])
        os.setgid(entry.pw_gid)
        os.setuid(entry.pw_uid)

    done = subprocess.run([sys.executable, "-c", RAW_CLIENT], input=data, capture_output=True, timeout=60,
                          cwd="/", preexec_fn=drop_privileges if entry.pw_uid != os.geteuid() else None)
    assert done.returncode == 0, done.stderr
    return done.stdout


def get(target: str) -> bytes:
    return b"GET " + target.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1:7705\r\n\r\n"


@pytest.fixture(scope="module")
def other_user() -> str:
    if os.geteuid() != 0:
        pytest.skip("only root can run a client as another user")
    return "nobody"


def test_another_users_client_is_refused_before_the_command(module_service, other_user):
    client = protocol.Client()
    sealed = protocol.target_for(client.envelope("login_check"))
    # Invalid JSON would be abandoned without any answer: a 403 shows that the
    # request never reached the dispatcher.
    for target in ("/js_request?not-json", sealed):
        answer = exchange_as(other_user, get(target))
        assert answer.startswith(b"HTTP/1.1 403 Forbidden\r\n"), answer[:80]
        assert b"\r\ncontent-length: 0\r\n" in answer


def test_the_same_users_client_is_served(module_service):
    client = protocol.Client()
    answer = exchange_as(pwd.getpwuid(os.geteuid()).pw_name, get(protocol.target_for(client.envelope("login_check"))))
    assert answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer[:80]


@pytest.mark.parametrize("data", [get("/share_key"), b"OPTIONS /js_request HTTP/1.1\r\nHost: 127.0.0.1:7705\r\n\r\n"])
def test_other_routes_stay_open_to_another_user(module_service, other_user, data):
    assert exchange_as(other_user, data).startswith(b"HTTP/1.1 200 OK\r\n")
