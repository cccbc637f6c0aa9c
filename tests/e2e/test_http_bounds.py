"""Bounded work: the request queue (503 past its bound), calls withdrawn when
their client hangs up, pipelined requests kept while a call waits, one cap on
open connections for the whole service, and one read budget for the heads
they hold (503 past it)."""

from __future__ import annotations

import contextlib
import json
import resource
import socket
import threading
import time

import pytest

import protocol
from conftest import AROUND_THE_RELAY, HOST, UNDER_WINE, wait_until_port_free
from test_http_shell import Wire, request

SYNC_PORT = 7704
MAX_QUEUED = 64  # calls that may wait for the request thread
MAX_OPEN = 4096  # connections of the whole service, below its descriptor limit
RESERVED_DESCRIPTORS = 64  # kept for everything but connections
FREE_READ_BUFFER = 16 * 1024  # read buffer each connection holds without the budget
READ_BUDGET = 32 * 1024 * 1024  # read buffer shared by all connections beyond that


class HeldRequestThread:
    """The request thread kept inside a `sync` command whose sync service
    never answers, until release(). `stand_in` listens where any later sync
    command would connect too."""

    def __init__(self, stand_in: socket.socket):
        self.stand_in = stand_in
        client = protocol.Client()
        self._holder = threading.Thread(target=client.send, args=(client.envelope("sync"),))
        self._holder.start()
        self._link, _ = stand_in.accept()

    def release(self) -> None:
        if self._link is not None:
            self._link.close()  # the held sync command ends
            self._link = None
            self._holder.join(30)


@contextlib.contextmanager
def request_thread_held():
    wait_until_port_free(SYNC_PORT)
    with socket.socket() as stand_in:
        stand_in.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        stand_in.bind((HOST, SYNC_PORT))
        stand_in.listen(128)
        stand_in.settimeout(30)
        held = HeldRequestThread(stand_in)
        try:
            yield held
        finally:
            held.release()


def opened(client: protocol.Client, answer) -> str:
    assert answer is not None and answer.status == 200, answer and answer.status_line
    return client.key.open(json.loads(answer.body)).decode()


# Wine finds the owner of a connection by reading the descriptors of every
# Windows process for each row of the connection table, and for a row of a
# Linux client it finds none after reading them all: with the 64 calls of
# these tests open at once, each new call's owner takes Wine seconds to find.
MANY_CALLS_AT_ONCE = pytest.mark.skipif(UNDER_WINE, reason="Wine takes seconds to find the owner of each of 64 "
                                        "connections of Linux clients open at once")


@MANY_CALLS_AT_ONCE
def test_calls_past_the_queue_bound_answer_503_and_the_queued_ones_run(service):
    client = protocol.Client()
    targets = [protocol.target_for(client.envelope("login_check")) for _ in range(MAX_QUEUED + 1)]
    wires = []
    try:
        with request_thread_held():
            for target in targets:
                wires.append(Wire().send(request("GET", target)))
            time.sleep(1)  # all of them reach the queue before it moves
        answers = [wire.answer() for wire in wires]
        refused = [i for i, a in enumerate(answers) if a.status == 503]
        assert len(refused) == 1
        assert answers[refused[0]].body == b""
        assert answers[refused[0]].headers() == {"access-control-allow-origin": "*"}
        assert [opened(client, a) for a in answers if a.status != 503] == ["false"] * MAX_QUEUED
        # A refused call leaves its connection usable.
        assert wires[refused[0]].send(request("GET", "/share_key")).answer().status == 200
    finally:
        for wire in wires:
            wire.sock.close()


@MANY_CALLS_AT_ONCE
def test_calls_of_clients_that_hung_up_never_run_and_free_their_places(service):
    client = protocol.Client()
    syncs = [protocol.target_for(client.envelope("sync")) for _ in range(MAX_QUEUED)]
    checks = [protocol.target_for(client.envelope("login_check")) for _ in range(MAX_QUEUED)]
    wires = []
    try:
        with request_thread_held() as held:
            for target in syncs:
                with Wire() as wire:
                    wire.send(request("GET", target))
            time.sleep(1)  # the workers notice the hang-ups
            for target in checks:
                wires.append(Wire().send(request("GET", target)))
            held.release()
            # Every place was freed: none of these is refused.
            assert [opened(client, wire.answer()) for wire in wires] == ["false"] * MAX_QUEUED
            # Calls run in order, so a withdrawn sync that had run would have
            # connected before the checks were answered.
            held.stand_in.setblocking(False)
            with pytest.raises(BlockingIOError):
                held.stand_in.accept()
    finally:
        for wire in wires:
            wire.sock.close()


def test_requests_pipelined_while_a_call_waits_are_answered_in_order(service):
    client = protocol.Client()
    first, second = (protocol.target_for(client.envelope("login_check")) for _ in range(2))
    with Wire() as wire:
        with request_thread_held():
            wire.send(request("GET", first))
            time.sleep(0.3)  # the call now waits; these bytes arrive meanwhile
            wire.send(request("GET", second) + request("OPTIONS", "/js_request"))
            time.sleep(0.3)
        assert opened(client, wire.answer()) == "false"
        assert opened(client, wire.answer()) == "false"
        assert wire.answer().headers()["access-control-allow-methods"] == "POST, OPTIONS"


def descriptor_limit(pid: int) -> int:
    with open(f"/proc/{pid}/limits") as limits:
        line = next(line for line in limits if line.startswith("Max open files"))
    return int(line.split()[3])


def allow_descriptors(count: int) -> None:
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < count:
        if hard != resource.RLIM_INFINITY and hard < count:
            pytest.skip(f"this test needs {count} descriptors; the hard limit is {hard}")
        resource.setrlimit(resource.RLIMIT_NOFILE, (count, hard))


def test_one_connection_cap_for_the_whole_service(service):
    # Windows counts no descriptors against sockets.
    cap = MAX_OPEN if UNDER_WINE else min(MAX_OPEN, descriptor_limit(service.process.pid) - RESERVED_DESCRIPTORS)
    allow_descriptors(cap + 256)
    idle = [Wire(source=AROUND_THE_RELAY) for _ in range(cap)]
    try:
        with Wire() as extra:  # waits in the listen backlog
            extra.send(request("GET", "/share_key"))
            extra.sock.settimeout(1.0)
            with pytest.raises(socket.timeout):
                extra.sock.recv(1)
            idle.pop().sock.close()
            extra.sock.settimeout(30)
            assert extra.answer().body.decode() == protocol.share_key()
    finally:
        for wire in idle:
            wire.sock.close()


def nothing_received(wire: Wire) -> bool:
    timeout = wire.sock.gettimeout()
    wire.sock.setblocking(False)  # a socket with a timeout would wait for data
    try:
        wire.sock.recv(1, socket.MSG_PEEK)
    except BlockingIOError:
        return True
    except OSError:
        pass
    finally:
        wire.sock.settimeout(timeout)
    return False


SLOW_HEADS = 600  # more than the connection cap once was
# Just under the head limit, never finished: each is held until its 5 s run out.
SLOW_HEAD = request("GET", "/share_key", b"X-Fill: " + b"f" * (120 * 1024))[:-4]


def test_slow_heads_past_the_read_budget_are_refused_while_the_extension_is_served(service):
    client = protocol.Client()
    check = protocol.target_for(client.envelope("login_check"))
    key = protocol.share_key()
    wires = []
    try:
        for _ in range(SLOW_HEADS):
            wire = Wire(source=AROUND_THE_RELAY)
            try:
                wire.send(SLOW_HEAD)
            except (BrokenPipeError, ConnectionResetError):
                pass  # refused before all of it went out
            wires.append(wire)

        # A new client is not kept waiting for the held heads' deadline.
        assert protocol.share_key() == key
        assert protocol.open_answer(protocol.http_get(check), client.key) == "false"
        held = [wire for wire in wires if nothing_received(wire)]

        answers = [wire.answer() for wire in wires]
        statuses = [answer.status for answer in answers]
        assert set(statuses) <= {408, 503}, statuses
        # Each held head has taken all it holds beyond the free allowance
        # from the budget, so no more than this many can be held at once.
        # Under Wine the bytes reach the service slower, and a head still
        # read only in part at its deadline has taken less.
        if not UNDER_WINE:
            assert statuses.count(408) <= READ_BUDGET // (len(SLOW_HEAD) - FREE_READ_BUFFER)
        # A head that had no answer yet when looked at may still be refused
        # with 503 later, once the service reads the rest of it (a slow build
        # reads late), so the held ones are not asked for 408 only.
        assert held or statuses.count(503) == len(wires)
        # Hundreds were still held when the two calls were answered (under
        # Wine, which reads and answers slower, fewer of them).
        assert len(held) >= (100 if UNDER_WINE else 200), len(held)
        refused = [(wire, answer) for wire, answer in zip(wires, answers) if answer.status == 503]
        assert refused
        for wire, answer in refused:
            assert answer.body == b"" and answer.headers() == {"connection": "close"}
            assert wire.closed_by_peer()
    finally:
        for wire in wires:
            wire.sock.close()
    assert protocol.share_key() == key
