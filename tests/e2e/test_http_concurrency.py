"""A /js_request that waits must not hold up the other routes."""

from __future__ import annotations

import socket
import threading

import protocol
from conftest import wait_until_port_free

SYNC_PORT = 7704


def test_other_routes_answer_while_a_request_waits(service):
    wait_until_port_free(SYNC_PORT)
    with socket.socket() as silent_sync:
        silent_sync.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        silent_sync.bind(("127.0.0.1", SYNC_PORT))
        silent_sync.listen()
        silent_sync.settimeout(30)

        client = protocol.Client()
        sync_envelope = client.envelope("sync")
        finished = threading.Event()
        sync_call = threading.Thread(target=lambda: (client.send(sync_envelope), finished.set()))
        sync_call.start()

        # The sync command has connected and now waits for an answer that
        # only this test can give (or for its own time limit).
        link, _ = silent_sync.accept()
        with link:
            key = protocol.http_get("/share_key")
            with socket.create_connection(("127.0.0.1", 7705), timeout=15) as raw:
                raw.sendall(b"OPTIONS /js_request HTTP/1.1\r\nHost: 127.0.0.1:7705\r\n\r\n")
                options = raw.recv(65536)
            assert not finished.is_set(), "the sync command ended before the test released it"
            assert key.status == 200 and key.body.decode() == client.service_pem
            assert options.startswith(b"HTTP/1.1 200 ")
        sync_call.join(30)
        assert finished.is_set()

    assert client.call("login_check") == "false"
