"""/js_request through the real protocol: the envelope, the abandoned
requests and the rules for the caller's public key."""

import json
import random

import pytest
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa

import conftest
import protocol
from reference import store

BASE64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"


@pytest.fixture(scope="module")
def running(tmp_path_factory):
    """One service whose ./path.txt names a store with one account that can sign in."""
    root = tmp_path_factory.mktemp("root")
    rng = random.Random(5)
    cells = ["".join(rng.choice(BASE64) for _ in range(300)) for _ in range(4)]
    store.make_demo_account(str(root), "acct", 2, cells, [])
    cwd = tmp_path_factory.mktemp("cwd")
    (cwd / "path.txt").write_text(str(root), encoding="utf-8")
    conftest.wait_until_port_free()
    service = conftest.Service(cwd).wait_ready()
    yield service
    service.close()


@pytest.fixture
def client(running):
    return protocol.Client()


@pytest.fixture(scope="module")
def key_512():
    return protocol.new_client_key(512)


def test_sign_in_state_commands(client):
    assert client.call("login_check") == "false"
    assert client.call("logout", "ignored body") == "logged_out"
    assert client.call("login_check") == "false"


def test_logout_without_pub_key_signs_out_but_gets_no_answer(client):
    assert client.call("images_req", "acct") not in (None, "AccountNotSet")
    result = client.call("login_gen", {"data": {"folder": "vault", "pass": [0, 1, 2, 3]}})
    assert result not in (None, "fail", "incorrect", "usb_fail")
    assert client.call("login_check") == "true"
    envelope = {k: v for k, v in client.envelope("logout").items() if k != "pub_key"}
    assert protocol.http_get(protocol.target_for(envelope)) is None
    assert client.call("login_check") == "false"


@pytest.mark.parametrize("header", ["Sync", "sync ", "LOGIN_CHECK", "login_check\u0000", "nothing", ""])
def test_words_outside_the_table_answer_fail(client, header):
    assert client.call(header) == "fail"


def test_answer_is_one_compact_line_for_the_callers_key(client):
    answer = protocol.http_get(protocol.target_for(client.envelope("logout")))
    assert answer.status == 200
    assert answer.body.startswith(b'{"iv":[')
    assert b" " not in answer.body and b"\n" not in answer.body
    assert "content-type" not in answer.headers
    assert protocol.open_answer(answer, client.key) == "logged_out"


def test_blanks_written_as_escapes_are_decoded(client):
    # json.dumps without separators puts blanks after ':' and ','.
    assert client.send(json.dumps(client.envelope("login_check"))) == "false"


def test_values_above_255_keep_their_low_eight_bits(client):
    envelope = client.envelope("login_check")
    envelope["message"] = {pos: value + 256 * 7 for pos, value in envelope["message"].items()}
    envelope["iv"] = {pos: value + 65536 for pos, value in envelope["iv"].items()}
    assert client.send(envelope) == "false"


def _without(mapping, name):
    return {k: v for k, v in mapping.items() if k != name}


def _pkcs1_pem(key: protocol.ClientKey) -> str:
    return key.private.public_key().public_bytes(serialization.Encoding.PEM,
                                                 serialization.PublicFormat.PKCS1).decode()


def _edited(client, **members):
    """A logout envelope with members replaced; a value of None drops one."""
    envelope = {**client.envelope("logout"), **members}
    return protocol.target_for({k: v for k, v in envelope.items() if v is not None})


def _sealed_text(client, text: bytes):
    return protocol.target_for(protocol.envelope(protocol.seal(client.service_pem, text), client.key.pem))


BROKEN = {
    "no question mark": lambda c: "/js_request",
    "empty query": lambda c: "/js_request?",
    "invalid JSON": lambda c: "/js_request?{%22key%22",
    "escaped opening brace": lambda c: "/js_request?%7B" + protocol.target_for(c.envelope("logout"))[13:],
    "byte object with a gap": lambda c: _edited(c, iv=_without(protocol.byte_object(bytes(16)), "5")),
    "negative byte value": lambda c: _edited(c, iv={**protocol.byte_object(bytes(16)), "0": -1}),
    "OAEP over SHA-1": lambda c: protocol.target_for(c.envelope("logout", oaep_hash=hashes.SHA1())),
    "16-byte AES key": lambda c: protocol.target_for(c.envelope("logout", aes_key=bytes(range(16)))),
    "request object not JSON": lambda c: _sealed_text(c, b"logout"),
    "header not a string": lambda c: _sealed_text(c, b'{"header":["logout"]}'),
    "missing pub_key": lambda c: _edited(c, pub_key=None),
    "pub_key in PKCS#1 form": lambda c: _edited(c, pub_key=_pkcs1_pem(c.key)),
}


@pytest.mark.parametrize("case", list(BROKEN))
def test_broken_requests_get_no_answer_and_the_next_one_works(running, client, case):
    before = len(running.stderr_text())
    assert protocol.http_get(BROKEN[case](client)) is None
    assert running.stderr_text()[before:].count("\n") == 1  # one diagnostic line
    assert client.call("login_check") == "false"


def test_a_512_bit_caller_key_gets_no_answer(client, key_512):
    sealed = protocol.seal(client.service_pem, protocol.request_text("login_check"))
    assert protocol.http_get(protocol.target_for(protocol.envelope(sealed, key_512.pem))) is None
    assert client.call("login_check") == "false"


@pytest.mark.parametrize("bits", [1024, 4096])
def test_caller_keys_of_other_sizes_are_answered(running, bits):
    client = protocol.Client(bits)
    answer = protocol.http_get(protocol.target_for(client.envelope("login_check")))
    assert len(json.loads(answer.body)["key"]) == bits // 8
    assert protocol.open_answer(answer, client.key) == "false"


def test_a_request_sealed_for_an_old_service_key_gets_no_answer(client):
    stale = rsa.generate_private_key(public_exponent=65537, key_size=2048).public_key().public_bytes(
        serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo).decode()
    sealed = protocol.seal(stale, protocol.request_text("login_check"))
    assert protocol.http_get(protocol.target_for(protocol.envelope(sealed, client.key.pem))) is None
    assert client.call("login_check") == "false"
