#!/usr/bin/python3
"""/share_key latency and the service's memory while each hostile load runs,
against idle, in one run; a real login_check's wait during a flood of
hung-up calls; memory after 10,000 abandoned requests in a row.

Usage: /usr/bin/python3 bench/attack_load.py [BUILD_DIR] [SECONDS]

Run as root inside `unshare -n` (one attack runs as the user nobody).
Starts BUILD_DIR/gridkey-service (default: $GRIDKEY_BUILD or build/) in a
temporary folder. For each load, it runs in processes of its own for SECONDS
(default 6) while this process times fresh-connection GET /share_key calls,
5 ms apart, and samples the service's RSS. After each load stops, the RSS is
read again once the service has closed the load's connections.

The loads:
  chunk-line     a chunked body of "1;" followed by an endless run of "a"
                 (once grew the service by hundreds of megabytes), 4 senders
  big-length     heads announcing a 1 GB body, reconnecting at once
  hung-up-calls  sealed-looking /js_request calls with a random 256-byte key
                 block, closed right after sending (each costs an RSA
                 decryption if it ever runs), 2 senders; a real login_check
                 every 0.5 s times its wait
  hung-up-large  the same with 122 KB targets
  slow-heads     600 connections holding 120 KiB of a head that never ends,
                 reconnecting when answered: past the read budget they are
                 answered 503, the held ones 408 at 5 s (the line after
                 counts the answers they got)
  slow-heads-1k  the same with 1,000 connections
  queue-flood    sealed login_check calls on 200 connections kept open
                 (past the queue bound they are answered 503)
  other-user     the user nobody sending sealed logout calls (403)
  web-page       calls marked Sec-Fetch-Mode: no-cors, as a page's <img> (403)
"""

import multiprocessing
import os
import pwd
import random
import selectors
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import protocol  # noqa: E402
from conftest import listens_on_port  # noqa: E402

HOST, PORT = protocol.HOST, protocol.PORT
HEAD = b"Host: 127.0.0.1:7705\r\n"


def get(target, extra=b""):
    if isinstance(target, str):
        target = target.encode("latin-1")
    return b"GET " + target + b" HTTP/1.1\r\n" + HEAD + extra + b"\r\n"


def connect():
    return socket.create_connection((HOST, PORT), timeout=30)


# --- measuring ---------------------------------------------------------------


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        return int(next(line for line in status if line.startswith("VmRSS:")).split()[1])


def open_connections(pid):
    count = 0
    for name in os.listdir(f"/proc/{pid}/fd"):
        try:
            count += os.readlink(f"/proc/{pid}/fd/{name}").startswith("socket:")
        except OSError:
            pass
    return count


def share_key_time():
    start = time.perf_counter()
    with connect() as sock:
        sock.sendall(get("/share_key"))
        got = b""
        while len(got) < 460 or b"\r\n\r\n" not in got:
            chunk = sock.recv(65536)
            if not chunk:
                break
            got += chunk
    elapsed = (time.perf_counter() - start) * 1000.0
    assert got.startswith(b"HTTP/1.1 200 "), got[:40]
    return elapsed


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


# --- the loads (each runs in its own processes until `stop` is set) -----------


def chunk_line(stop):
    while not stop.is_set():
        try:
            with connect() as sock:
                sock.sendall(get("/share_key", b"Transfer-Encoding: chunked\r\n") + b"1;")
                block = b"a" * 65536
                while not stop.is_set():
                    sock.sendall(block)
        except OSError:
            pass


def big_length(stop):
    while not stop.is_set():
        try:
            with connect() as sock:
                sock.sendall(get("/share_key", b"Content-Length: 1000000000\r\n"))
                sock.recv(4096)
        except OSError:
            pass


def hung_up(target_bytes):
    def load(stop):
        rng = random.Random(os.getpid())
        # About 15 characters of target per message byte ("%22123%22:45,").
        message = {str(i): rng.randrange(256) for i in range(max(16, target_bytes // 15))}
        while not stop.is_set():
            key = {str(i): rng.randrange(256) for i in range(256)}
            envelope = {"iv": {str(i): 0 for i in range(16)}, "key": key, "message": message, "pub_key": "x"}
            try:
                with connect() as sock:
                    sock.sendall(get(protocol.target_for(envelope)))
            except OSError:
                pass
    return load


def slow_heads(count):
    def load(stop, answers):
        wires = []
        # Just under the head limit, so each is held until its 5 s run out.
        head = b"GET /share_key HTTP/1.1\r\n" + HEAD + b"X-Fill: " + b"f" * (120 * 1024)
        while not stop.is_set():
            try:
                sock = socket.create_connection((HOST, PORT), timeout=1)
                sock.setblocking(False)
                try:
                    sock.send(head)
                except OSError:
                    pass
                wires.append(sock)
            except OSError:
                time.sleep(0.05)
            while len(wires) >= count and not stop.is_set():
                time.sleep(0.1)
                for w in list(wires):
                    try:
                        got = w.recv(64)
                    except BlockingIOError:
                        continue
                    except OSError:
                        got = b""
                    status = got[9:12]
                    with answers.get_lock():
                        if status == b"503":
                            answers[0] += 1
                        elif status == b"408":
                            answers[1] += 1
                    w.close()  # answered or closed: make room for another
                    wires.remove(w)
        for w in wires:
            w.close()
    return load


def queue_flood(stop, targets):
    wires = selectors.DefaultSelector()
    for _ in range(200):
        sock = connect()
        sock.sendall(get(random.choice(targets)))
        wires.register(sock, selectors.EVENT_READ)
    while not stop.is_set():
        for ready, _ in wires.select(timeout=0.1):  # an answer (or a 503) came: ask again
            try:
                if ready.fileobj.recv(65536):
                    ready.fileobj.sendall(get(random.choice(targets)))
                    continue
            except OSError:
                pass
            wires.unregister(ready.fileobj)
            ready.fileobj.close()
    for key in list(wires.get_map().values()):
        key.fileobj.close()


def refused_calls(stop, targets, extra=b"", user=None):
    if user is not None:
        entry = pwd.getpwnam(user)
        os.setgroups([])
        os.setgid(entry.pw_gid)
        os.setuid(entry.pw_uid)
    while not stop.is_set():
        try:
            with connect() as sock:
                sock.sendall(get(random.choice(targets), extra))
                answer = sock.recv(4096)
                assert answer.startswith(b"HTTP/1.1 403 "), answer[:40]
        except OSError:
            pass


# --- the run ------------------------------------------------------------------


def run_load(service, name, processes, seconds, client=None, answers=None):
    stop = multiprocessing.Event()
    workers = [multiprocessing.Process(target=target, args=(stop, *args), daemon=True) for target, args in processes]
    for worker in workers:
        worker.start()
    times, peak, waits, refused = [], rss_kib(service.pid), [], 0
    deadline = time.monotonic() + seconds
    next_check = time.monotonic() + 0.5
    while time.monotonic() < deadline:
        times.append(share_key_time())
        peak = max(peak, rss_kib(service.pid))
        if client is not None and time.monotonic() >= next_check:
            start = time.perf_counter()
            answer = protocol.http_get(protocol.target_for(client.envelope("login_check")))
            if answer.status == 503:  # the queue was full
                refused += 1
            else:
                assert protocol.open_answer(answer, client.key) == "false"
                waits.append((time.perf_counter() - start) * 1000.0)
            next_check = time.monotonic() + 0.5
        time.sleep(0.005)
    stop.set()
    for worker in workers:
        worker.join(10)
        if worker.is_alive():
            worker.kill()
    # Let the service close the load's connections (head timeout 5 s).
    for _ in range(80):
        if open_connections(service.pid) <= 1:
            break
        time.sleep(0.1)
    after = rss_kib(service.pid)
    line = "%-14s /share_key p50 %7.2f ms  p99 %8.2f ms  max %8.2f ms (n=%4d)   RSS peak %6.1f MiB, after %6.1f MiB" % (
        name, percentile(times, 50), percentile(times, 99), max(times), len(times), peak / 1024, after / 1024)
    if waits or refused:
        line += "\n%-14s login_check during the load: " % ""
        if waits:
            line += "median %.1f ms, max %.1f ms (n=%d)" % (percentile(waits, 50), max(waits), len(waits))
        if refused:
            line += "; %d answered 503" % refused
    if answers is not None:
        line += "\n%-14s the load's connections were answered 503 %d times, 408 %d times" % (
            "", answers[0], answers[1])
    print(line, flush=True)


def abandoned_in_a_row(service, client, count=10_000, senders=8):
    sealed = client.envelope("login_check")
    del sealed["pub_key"]  # runs the command, then abandons: no answer
    targets = ["/js_request?not-json", protocol.target_for(sealed)]
    before = rss_kib(service.pid)

    def send(n):
        for i in range(n):
            with connect() as sock:
                sock.sendall(get(targets[i % 2]))
                assert sock.recv(4096) == b""  # closed without an answer

    start = time.monotonic()
    workers = [multiprocessing.Process(target=send, args=(count // senders,)) for _ in range(senders)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    after = rss_kib(service.pid)
    print("%-14s %d abandoned requests in %.1f s: RSS before %.1f MiB, after %.1f MiB" % (
        "abandoned", count, time.monotonic() - start, before / 1024, after / 1024), flush=True)


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("GRIDKEY_BUILD", ROOT / "build")).resolve()
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 6.0
    with tempfile.TemporaryDirectory() as folder:
        service = subprocess.Popen([str(build / "gridkey-service")], cwd=folder, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            for _ in range(600):
                if listens_on_port(service.pid):
                    break
                time.sleep(0.05)
            client = protocol.Client()
            checks = [protocol.target_for(client.envelope("login_check")) for _ in range(50)]
            logouts = [protocol.target_for(client.envelope("logout")) for _ in range(50)]
            print("load           (idle first; RSS at start %.1f MiB)" % (rss_kib(service.pid) / 1024), flush=True)
            run_load(service, "idle", [], seconds, client)
            run_load(service, "chunk-line", [(chunk_line, ())] * 4, seconds)
            run_load(service, "big-length", [(big_length, ())] * 2, seconds)
            run_load(service, "hung-up-calls", [(hung_up(256), ())] * 2, seconds, client)
            run_load(service, "hung-up-large", [(hung_up(122 * 1024), ())] * 2, seconds, client)
            for name, count in (("slow-heads", 600), ("slow-heads-1k", 1000)):
                answers = multiprocessing.Array("i", 2)
                run_load(service, name, [(slow_heads(count), (answers,))], seconds, answers=answers)
            run_load(service, "queue-flood", [(queue_flood, (checks,))], seconds, client)
            run_load(service, "other-user", [(refused_calls, (logouts, b"", "nobody"))] * 2, seconds)
            run_load(service, "web-page", [(refused_calls, (logouts, b"Sec-Fetch-Mode: no-cors\r\n"))] * 2,
                     seconds)
            abandoned_in_a_row(service, client)
        finally:
            service.send_signal(signal.SIGINT)
            service.wait(timeout=10)


if __name__ == "__main__":
    main()
