"""`gridkey demo` from a fresh folder: it provisions a store, starts its
helpers, walks through every step, and stops what it started."""

import base64
import json
import os
import re
import signal
import subprocess

import pytest

import conftest
import protocol
from reference import derive, store
from reference.common import json_text

CELLS = [5, 18, 43, 60]
CHOSEN = "correct horse battery staple"
SYNC_PORT = 7704
# Found beside the icon: resources/ here, the program's folder on Windows.
PICTURES = conftest.REPO / "resources" / "demo-pictures"


def demo_command(folder, *extra):
    return conftest.tool_command("demo", str(folder), *extra)


def shown(text):
    """As the demo prints an answer: C1 controls and DEL escaped."""
    return re.sub("[\x7f-\x9f]", lambda m: "\\u%04x" % ord(m.group()), text)


def helpers_stopped(output):
    """Whether every helper the demo said it started is reported stopped with
    status 0 and is gone. (The ports may already serve someone else's run.)
    Under Wine the IDs shown are Windows process IDs, which /proc does not
    know; there the demo's own wait for each helper has to do."""
    started = re.findall(r"^Started (gridkey[ -][a-z-]+) .*\(pid (\d+)\)$", output, re.MULTILINE)
    for name, pid in started:
        if "Stopped %s (exit status 0)" % name not in output:
            return False
        if not conftest.TOOL_UNDER_WINE and os.path.exists("/proc/%s" % pid):
            return False
    return bool(started)


def answers(output):
    """The answer lines the demo printed, in order."""
    return re.findall(r"^  answer:  (.*)$", output, re.MULTILINE)


def wait_until_ports_free():
    conftest.wait_until_port_free()
    conftest.wait_until_port_free(SYNC_PORT)


# Other runs on this machine may take a port while the demo provisions; the
# demo then (rightly) uses what answers there, which is not what is tested.
FOUND_OTHERS = "already answers on 127.0.0.1:"


def run_demo(folder, *extra):
    for _ in range(5):
        wait_until_ports_free()
        run = subprocess.run(demo_command(folder, "--no-serve", *extra), cwd=folder.parent, capture_output=True,
                             text=True, timeout=600, env=conftest.tool_env())
        if FOUND_OTHERS not in run.stdout:
            return run
    pytest.fail("the service ports kept being taken by other runs")


def test_demo_walks_through_what_the_reference_derives(tmp_path):
    run = run_demo(tmp_path / "demo")
    assert run.returncode == 0, run.stdout + run.stderr
    assert "Started gridkey-service" in run.stdout and helpers_stopped(run.stdout)

    root = str(tmp_path / "demo" / "store")
    result = json.loads(store.sign_in(root, "demo", CELLS))
    sites = result["data"]
    shop = [s for s in sites if "shop" in s["url"]]
    by_url = {s["url"]: s for s in sites}
    passwords = [shown(json_text({"email": s["email"], "phone": s["phone"], "username": s["username"],
                            "password": derive.site_password(derive.derivation_params(s), result["hash_two"])}))
                 for s in (by_url["https://my-shop-login.example.com"], by_url["https://bank.example.net"],
                           by_url["https://forum.example.com"])]
    got = answers(run.stdout)
    assert got[:2] == ["SyncFinished", "SyncStatusSuccess"]
    assert '"matrix_size": 8' in got[2] and "[64 cells" in got[2]
    # The grid is the project's pictures, in name order.
    matrix = store.read_json_file(store.settings_dir(root, "demo") + "8matrix.json")["base64Grid"]
    assert matrix == [base64.b64encode(p.read_bytes()).decode() for p in sorted(PICTURES.iterdir())]
    assert got[3].startswith("signed in; extension_ver %d," % result["extension_ver"])
    assert got[4:] == [json_text([{k: s[k] for k in ("email", "phone", "uid", "username")} for s in shop]),
                       *passwords, "logged_out"]
    assert json.loads(passwords[2])["password"] == CHOSEN
    assert "done in" in run.stdout  # the progress line of the sign-in


def test_demo_reuses_its_store_and_a_running_service(tmp_path, start_service):
    folder = tmp_path / "demo"
    first = run_demo(folder)
    assert first.returncode == 0, first.stdout + first.stderr
    service = start_service(tmp_path / "own-service")
    conftest.wait_until_port_free(SYNC_PORT)
    second = subprocess.run(demo_command(folder, "--no-serve"), cwd=tmp_path, capture_output=True, text=True,
                            timeout=600, env=conftest.tool_env())
    assert second.returncode == 0, second.stdout + second.stderr
    assert "Demo store already in place" in second.stdout
    assert "already answers on 127.0.0.1:7705" in second.stdout
    assert service.alive() and (tmp_path / "own-service" / "path.txt").read_text() == conftest.tool_path_text(folder / "store")
    assert "Started gridkey-service" not in second.stdout and helpers_stopped(second.stdout)


def test_demo_serves_until_interrupted(tmp_path):
    assert run_demo(tmp_path / "demo").returncode == 0  # provisions, so the served run starts at once
    wait_until_ports_free()
    routed = False
    demo = subprocess.Popen(demo_command(tmp_path / "demo"), cwd=tmp_path, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, env=conftest.tool_env())
    try:
        lines = []
        for line in demo.stdout:
            lines.append(line)
            if line.startswith("Press Ctrl-C"):
                break
        assert any(line.startswith("Press Ctrl-C") for line in lines), "".join(lines)
        # The Windows tool started the Windows service, which the test's
        # client reaches through the Wine kit's relay (not earlier: the
        # relay would catch the tool's own look at the port too).
        if conftest.TOOL_UNDER_WINE:
            conftest.routing_opened()
            routed = True
        client = protocol.Client()
        assert client.call("sync_status") == "SyncStatusSuccess"
        assert client.call("login_check") == "false"
        demo.send_signal(signal.SIGINT)
        rest = demo.communicate(timeout=30)[0]
        assert demo.returncode == 0, rest
        assert "Started gridkey-service" in "".join(lines) and helpers_stopped("".join(lines) + rest)
    finally:
        if demo.poll() is None:
            demo.kill()
            demo.wait()
        if conftest.TOOL_UNDER_WINE:
            # A killed Windows tool leaves its helpers running.
            conftest.wine_session().kill_programs("gridkey-service.exe", "gridkey.exe")
        if routed:
            conftest.routing_closed()
