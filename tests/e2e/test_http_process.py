"""The service process: its public key text, exit statuses and where it
listens."""

from __future__ import annotations

import base64
import os
import signal
import socket

import pytest
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa

import protocol
from conftest import HOST, PORT, UNDER_WINE, wait_until_port_free


def fetch_key() -> bytes:
    answer = protocol.http_get("/share_key")
    assert answer.status == 200
    return answer.body


def test_public_key_text_form_and_lifetime(start_service, tmp_path):
    start_service(tmp_path / "first")
    text = fetch_key()

    assert len(text) == 460
    lines = text.split(b"\r\n")
    assert lines[0] == b"-----BEGIN PUBLIC KEY-----"
    assert lines[-2:] == [b"-----END PUBLIC KEY-----", b""]
    body = lines[1:-2]
    assert [len(line) for line in body] == [64] * 6 + [8]
    assert b"\n" not in text.replace(b"\r\n", b"")

    key = serialization.load_pem_public_key(text)
    assert isinstance(key, rsa.RSAPublicKey)
    assert key.key_size == 2048 and key.public_numbers().e == 65537
    der = key.public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
    assert base64.b64decode(b"".join(body), validate=True) == der

    # Many connections, so that every worker answers at least once.
    assert {fetch_key() for _ in range(16)} == {text}


def test_restart_makes_a_new_key(start_service, tmp_path):
    first = start_service(tmp_path)
    before = fetch_key()
    assert first.stop() == 0
    start_service(tmp_path)
    assert fetch_key() != before


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM])
def test_stop_signal_ends_with_status_0(start_service, tmp_path, sig):
    service = start_service(tmp_path)
    assert fetch_key()
    assert service.stop(sig) == 0


@pytest.mark.skipif(not UNDER_WINE, reason="the end of a Windows user session")
def test_end_of_the_users_session_ends_with_status_0(start_service, tmp_path):
    service = start_service(tmp_path)
    assert fetch_key()
    assert service.end_session() == 0


def test_bind_failure_ends_with_status_1(start_service, tmp_path):
    wait_until_port_free()
    with socket.socket() as holder:
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind((HOST, PORT))
        holder.listen()
        service = start_service(tmp_path, wait=False)
        status = service.process.wait(60)
    assert status == 1
    err = service.stderr_text()  # the tray may have written a line before
    assert err.endswith("\n")
    assert err.splitlines()[-1].startswith("Error: ") and len(err.splitlines()[-1]) > len("Error: ")


def machine_address() -> str | None:
    """A non-loopback IPv4 address of this machine, if it has one."""
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
            probe.connect(("192.0.2.1", 9))  # no packet is sent
            address = probe.getsockname()[0]
    except OSError:
        return None
    return None if address.startswith("127.") else address


def test_listens_on_loopback_only(service):
    address = machine_address()
    if address is None:
        pytest.skip("no non-loopback address on this machine")
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection((address, PORT), timeout=5).close()


O_CLOEXEC = 0o2000000


def socket_descriptors(pid: int) -> dict[int, int]:
    """The process's sockets: descriptor -> its open flags (from fdinfo)."""
    found = {}
    for name in os.listdir(f"/proc/{pid}/fd"):
        try:
            if not os.readlink(f"/proc/{pid}/fd/{name}").startswith("socket:"):
                continue
            with open(f"/proc/{pid}/fdinfo/{name}") as info:
                flags = next(line for line in info if line.startswith("flags:"))
        except (FileNotFoundError, StopIteration):
            continue  # closed meanwhile
        found[int(name)] = int(flags.split()[1], 8)
    return found


@pytest.mark.skipif(UNDER_WINE, reason="the service starts no program on Windows")
def test_no_socket_of_the_service_reaches_a_child_process(service):
    # The listening socket, an idle connection and one that was served.
    with socket.create_connection((HOST, PORT), timeout=15) as idle, \
            socket.create_connection((HOST, PORT), timeout=15) as served:
        served.sendall(b"GET /share_key HTTP/1.1\r\nHost: 127.0.0.1:7705\r\n\r\n")
        assert served.recv(65536).startswith(b"HTTP/1.1 200 ")
        sockets = socket_descriptors(service.process.pid)
        assert len(sockets) >= 3, sockets
        assert {fd: flags for fd, flags in sockets.items() if not flags & O_CLOEXEC} == {}
        assert idle.fileno() >= 0
