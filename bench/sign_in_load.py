#!/usr/bin/python3
"""login_gen end to end against the sign-in derivation alone, and /share_key
latency idle against during back-to-back sign-ins, in one run.

Usage: /usr/bin/python3 bench/sign_in_load.py [BUILD_DIR] [ROUNDS] [SAMPLES]

BUILD_DIR (default $GRIDKEY_BUILD or build/) must hold gridkey-service and,
from a configure with -DGRIDKEY_BENCH=ON, bench/sign_in_derivation_bench.
The store is written by the Python reference: one account whose four picked
cells are 10,000 characters each. The sign-in comparison alternates blocks of
login_gen calls (timed on the client: sealing, HTTP, the service's work,
opening) with blocks of the derivation run in-process by the benchmark binary
(at nice 10, the priority of the service's derivation thread), ROUNDS times;
the goal is a median ratio within 1.1. The key-exchange latency check times
SAMPLES fresh-connection GET /share_key calls, 5 ms apart, with nothing else
running and then while another process signs in back to back; the goal is
p99 under 5 ms.
"""

import json
import multiprocessing
import os
import random
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import protocol  # noqa: E402
from reference import store  # noqa: E402
from reference.common import json_text  # noqa: E402

CELL_CHARS = 10000
PER_BLOCK = 3
REQUEST_THREAD_NICE = 10
BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


def write_store(root):
    rng = random.Random(7)
    cells = ["".join(rng.choice(BASE64) for _ in range(CELL_CHARS)) for _ in range(4)]
    sites = [{"uid": "s%d" % i, "url": "https://s%d.example" % i, "email": "e", "phone": "p", "username": "u"}
             for i in range(20)]
    demo = store.make_demo_account(root, "bench", 2, cells, sites, picks=[0, 1, 2, 3])
    return demo, json_text({"folder": demo.folder, "pass": cells})


def start_service(build, cwd, root):
    while True:  # another run may hold the port
        try:
            protocol.share_key(timeout=1)
            time.sleep(1)
        except OSError:
            break
    with open(os.path.join(cwd, "path.txt"), "w") as f:
        f.write(root)
    service = subprocess.Popen([str(build / "gridkey-service")], cwd=cwd, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    for _ in range(600):
        try:
            protocol.share_key(timeout=1)
            return service
        except OSError:
            time.sleep(0.05)
    raise SystemExit("service did not answer /share_key")


def timed_sign_in(client, demo):
    start = time.perf_counter()
    answer = client.call("login_gen", demo.login_body)
    elapsed = time.perf_counter() - start
    assert answer == demo.result_text, answer[:40]
    return elapsed


def derivation_times(build, account, input_path):
    # At the priority the service's request thread gives its sign-ins, so the
    # two sides compete alike with whatever else the machine runs.
    out = subprocess.run(["nice", "-n", str(REQUEST_THREAD_NICE),
                          str(build / "bench" / "sign_in_derivation_bench"), "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % PER_BLOCK, "--benchmark_report_aggregates_only=false"],
                         env={**os.environ, "GRIDKEY_BENCH_ACCOUNT": account, "GRIDKEY_BENCH_INPUT": input_path},
                         capture_output=True, text=True, check=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    if any(b.get("error_occurred") for b in runs):
        raise SystemExit("derivation benchmark failed: %s" % runs[0].get("error_message"))
    return [b["real_time"] / 1000.0 for b in runs]  # reported in ms


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


def share_key_latencies(samples):
    times = []
    for _ in range(samples):
        start = time.perf_counter()
        protocol.share_key()
        times.append((time.perf_counter() - start) * 1000.0)
        time.sleep(0.005)
    return times


def sign_in_loop(demo, stop, count):
    client = protocol.Client()
    assert client.call("images_req", demo.account_id).startswith('{"matrix"')
    while not stop.is_set():
        timed_sign_in(client, demo)
        with count.get_lock():
            count.value += 1


def describe(name, times):
    return "%-28s p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms  (n=%d)" % (
        name, percentile(times, 50), percentile(times, 99), max(times), len(times))


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("GRIDKEY_BUILD", ROOT / "build")).resolve()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 4
    samples = int(sys.argv[3]) if len(sys.argv) > 3 else 1000
    print("load average at start: %.2f %.2f %.2f" % os.getloadavg())
    with tempfile.TemporaryDirectory() as folder:
        root, cwd = os.path.join(folder, "root"), os.path.join(folder, "cwd")
        os.makedirs(cwd)
        demo, input_text = write_store(root)
        input_path = os.path.join(folder, "input.json")
        with open(input_path, "w") as f:
            f.write(input_text)
        account = store.account_dir(root, "bench") + "/"
        service = start_service(build, cwd, root)
        try:
            client = protocol.Client()
            assert client.call("images_req", "bench").startswith('{"matrix"')
            timed_sign_in(client, demo)  # warm-up
            end_to_end, in_process = [], []
            for _ in range(rounds):
                end_to_end += [timed_sign_in(client, demo) for _ in range(PER_BLOCK)]
                in_process += derivation_times(build, account, input_path)
            e2e, alone = statistics.median(end_to_end), statistics.median(in_process)
            print("login_gen end to end   : median %.1f ms (min %.1f, n=%d)" % (
                e2e * 1000, min(end_to_end) * 1000, len(end_to_end)))
            print("derivation in-process  : median %.1f ms (min %.1f, n=%d)" % (
                alone * 1000, min(in_process) * 1000, len(in_process)))
            print("ratio                  : %.3f (goal <= 1.1)" % (e2e / alone))

            idle = share_key_latencies(samples)
            stop, count = multiprocessing.Event(), multiprocessing.Value("i", 0)
            loop = multiprocessing.Process(target=sign_in_loop, args=(demo, stop, count))
            loop.start()
            time.sleep(1.0)
            busy = share_key_latencies(samples)
            stop.set()
            loop.join(60)
            print(describe("/share_key idle", idle))
            print(describe("/share_key during sign-ins", busy))
            print("sign-ins completed meanwhile: %d" % count.value)
            print("p99 ratio busy/idle    : %.2f (goal: busy p99 < 5 ms)" % (
                percentile(busy, 99) / percentile(idle, 99)))
        finally:
            service.send_signal(signal.SIGTERM)
            service.wait(timeout=10)
    print("load average at end: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
