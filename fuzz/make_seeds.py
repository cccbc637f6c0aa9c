#!/usr/bin/python3
"""Writes the seed inputs of the head, envelope, credential and site_password
harnesses into fuzz/seeds/<name>/, from what the end-to-end tests send and
what the Python reference writes (tests/e2e): real heads, real envelopes
sealed for the harness's fixed service key, real credential files and real
site records. Run it by hand after a format change, then commit the seeds:

    /usr/bin/python3 fuzz/make_seeds.py

The input formats are described at the top of each harness.
"""
import json
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from cryptography.hazmat.primitives import serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import ec, rsa  # noqa: E402

import protocol  # noqa: E402
from reference import store  # noqa: E402
from reference.common import json_text  # noqa: E402

# The key sources the credential harness opens with.
OUTER = "fuzz-hash-three"
INNER = "fuzz-hash-one"

SITES = [
    {"uid": "u1", "url": "https://my-shop-login.example", "email": "a@example.org", "phone": "",
     "username": "al", "salt": "s1", "complexity": 3, "passLength": 20, "pass": "0"},
    {"uid": "u2", "url": "https://mail.example", "email": "b@example.org", "phone": "555",
     "username": "bo", "salt": "s2", "passLengthOld": -3},
    {"uid": "u3", "url": "https://b\u00fccher.example/\u2603", "email": "c@example.org", "phone": "1",
     "username": "c\"q\\", "salt": "s\u00e93", "complexity": 2, "passLength": 64, "pass": "x\U0001F600yz"},
]


def service_public_pem():
    with open(os.path.join(HERE, "service_key.h")) as f:
        pem = re.search(r'R"\((.*?)\)"', f.read(), re.S).group(1)
    key = serialization.load_pem_private_key(pem.encode(), password=None)
    return key.public_key().public_bytes(serialization.Encoding.PEM,
                                         serialization.PublicFormat.SubjectPublicKeyInfo).decode()


def write_seeds(name, seeds):
    folder = os.path.join(HERE, "seeds", name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for seed_name, data in seeds.items():
        with open(os.path.join(folder, seed_name), "wb") as f:
            f.write(data)


def big(count_kib, byte=b"a"):
    """The head harness's shorthand for `byte` repeated count_kib * 1024 times."""
    return b"\x7f" + bytes([count_kib]) + byte


# ---- head -----------------------------------------------------------------------------

def request(method, target, extra=b"", version=b"1.1"):
    if isinstance(target, str):
        target = target.encode("latin-1")
    return (method + b" " + target + b" HTTP/" + version + b"\r\nHost: 127.0.0.1:7705\r\n" + extra + b"\r\n")


def chunked(*parts, trailer=b""):
    return b"".join(b"%x\r\n%s\r\n" % (len(p), p) for p in parts) + b"0\r\n" + trailer + b"\r\n"


def head_seeds(js_target):
    te = b"Transfer-Encoding: chunked\r\n"
    streams = {
        "share-key": request(b"GET", "/share_key"),
        "share-key-query": request(b"GET", "/share_key?x=1"),
        "options": request(b"OPTIONS", "/js_request"),
        "post-404": request(b"POST", "/js_request"),
        "head-404": request(b"HEAD", "/share_key"),
        "http10": request(b"GET", "/share_key", version=b"1.0"),
        "keep-alive-pipeline": request(b"GET", "/share_key", b"Connection: keep-alive\r\n", b"1.0")
        + request(b"OPTIONS", "/share_key") + request(b"GET", "/nothing"),
        "js-request": request(b"GET", js_target),
        "js-request-extension": request(b"GET", js_target, b"Origin: chrome-extension://abcdefghijklmnop\r\n"
                                        b"Sec-Fetch-Mode: cors\r\nSec-Fetch-Site: none\r\n"),
        "js-request-page": request(b"GET", "/js_request?{}", b"Origin: https://example.com\r\n"),
        "js-request-image": request(b"GET", "/js_request?{}", b"Sec-Fetch-Mode: no-cors\r\n"
                                    b"Sec-Fetch-Site: cross-site\r\nSec-Fetch-Dest: image\r\n"),
        "js-request-rebinding": b"GET /js_request?{} HTTP/1.1\r\nHost: evil.example:7705\r\n\r\n",
        "fragment": request(b"GET", "/js_request?{%22a%22:1}#frag\"ment"),
        "raw-quote": request(b"GET", b'/js_request?{"a":1}'),
        "high-byte": request(b"GET", b"/share_key?a\x80"),
        "garbage": b"\x00\x01\x02garbage\r\n\r\n",
        "no-colon": b"GET /share_key HTTP/1.1\r\nno colon here\r\n\r\n",
        "bad-length": b"GET /share_key HTTP/1.1\r\nContent-Length: -4\r\n\r\n",
        "body-length": request(b"GET", "/share_key", b"Content-Length: 5\r\n") + b"hello"
        + request(b"OPTIONS", "/share_key"),
        "body-chunked": request(b"GET", "/share_key", te) + chunked(b"hello", b"world", trailer=b"X-After: 1\r\n")
        + request(b"GET", "/share_key"),
        "js-request-trailer": request(b"GET", "/js_request?{}", te)
        + chunked(b"hello", trailer=b"Sec-Fetch-Mode: no-cors\r\n"),
        "body-past-length": request(b"GET", "/share_key", b"Content-Length: 8193\r\n"),
        "body-past-chunk": request(b"GET", "/share_key", te) + b"1000\r\n" + big(4) + b"\r\n1000\r\n"
        + big(4) + b"\r\n1\r\n",
        "body-endless-line": request(b"GET", "/share_key", te) + b"1;" + big(250),
        "body-extensions": request(b"GET", "/share_key", te) + b"".join(b"1;ext=%s\r\na\r\n" % (b"e" * 40)
                                                                        for _ in range(30)),
        "head-past-limit": request(b"GET", "/share_key", b"X-Big: " + big(196, b"b") + b"\r\n"),
        "head-unended": b"GET /share_key HTTP/1.1\r\nX-Unended: " + big(196, b"d"),
        "head-long-field": request(b"GET", "/share_key", b"X-Long: " + big(100, b"e") + b"\r\n"),
        "delete-byte": request(b"GET", b"/js_request?\x7f\x00"),
    }
    # The first byte picks how much each read delivers (0: as much as there is).
    seeds = {name: b"\x00" + data for name, data in streams.items()}
    seeds["js-request-bytewise"] = b"\x01" + streams["js-request-extension"]
    seeds["body-chunked-small-reads"] = b"\x03" + streams["body-chunked"]
    return seeds


# ---- envelope -------------------------------------------------------------------------

def envelope_seeds(service_pem, client):
    def target(request_object, pub_key=client.pem, **envelope_knobs):
        sealed = protocol.seal(service_pem, json.dumps(request_object, separators=(",", ":")).encode())
        envelope = protocol.envelope(sealed, pub_key)
        envelope.update(envelope_knobs)
        return protocol.target_for(envelope).encode()

    raw = {
        "login-check": target({"header": "login_check"}),
        "find-login": target({"header": "find_login", "body": "shop"}),
        "password-gen": target({"header": "password_gen", "body": "s1"}),
        "logout-no-pub-key": target({"header": "logout"}, pub_key=None),
        "unknown-header": target({"header": "Sync"}),
        "byte-objects": b'/js_request?{%22key%22:{%220%22:5,%221%22:300},%22iv%22:{},%22message%22:'
                        b'{%2200%22:1,%220%22:2},%22pub_key%22:%22x%22}',
        "escaped-brace": b"/js_request?%7B%22key%22:{}}",
    }
    sealed = {
        "login-check": b'{"header":"login_check"}',
        "logout": b'{"header":"logout"}',
        "find-login": b'{"body":"shop|mail","header":"find_login"}',
        "find-login-unicode": '{"body":"(?i)B\\u00dcCHER\\\\d","header":"find_login"}'.encode(),
        "password-gen": b'{"body":"s2","header":"password_gen"}',
        "login-gen": b'{"body":{"data":{"folder":"device","pass":[5,18,43,60]}},"header":"login_gen"}',
        "not-utf8": b'{"header":"login_check\xff"}',
        "array": b'["header","login_check"]',
    }
    keys = {
        "rsa2048-crlf": client.pem.replace("\n", "\r\n"),
        "rsa1024": protocol.new_client_key(1024).pem,
        "rsa4096": protocol.new_client_key(4096).pem,
        "rsa2048-e3": protocol.new_client_key(2048, exponent=3).pem,
        "rsa512": protocol.new_client_key(512).pem,
        "text-around": "before\n" + client.pem + "after\n",
        "pkcs1": client.private.public_key().public_bytes(serialization.Encoding.PEM,
                                                          serialization.PublicFormat.PKCS1).decode(),
        "ec": ec.generate_private_key(ec.SECP256R1()).public_key().public_bytes(
            serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo).decode(),
    }
    seeds = {"raw-" + k: b"\x00" + v for k, v in raw.items()}
    seeds.update({"sealed-" + k: b"\x01" + v for k, v in sealed.items()})
    seeds.update({"key-" + k: b"\x02" + v.encode() for k, v in keys.items()})
    return seeds


# ---- credential -----------------------------------------------------------------------

def credential_seeds():
    placeholder_record = {"ciphertext": "$c", "iv": "$n", "len": "$l", "tag": "$t"}
    visible = {k: v for k, v in SITES[0].items() if k not in store.SECRET_FIELDS}
    usual = json_text({"passwords": [dict(visible, encrypted=placeholder_record),
                                     dict(visible, uid="u9", encrypted=placeholder_record)]})
    spaced = json.dumps({"passwords": [dict(encrypted=placeholder_record, **visible)], "version": 2},
                        indent=1, ensure_ascii=True)
    secret = json_text(store.record_secret(SITES[2])).encode()
    lists = {
        "usual": usual.encode() + b"\0" + secret,
        "spaced-unsorted": spaced.encode(),
        "escapes": usual.replace('"al"', '"a\\u006c\\n"').encode(),
        "empty": b'{"passwords":[]}',
        "no-passwords": b'{"other":[1,2]}',
        "nine-elements": usual.encode() + b'\0[-3,1,2,3,"p","po","s","so","ignored"]',
        "fraction": usual.encode() + b'\0[12.0,1,1,1,"0","0","s","s"]',
    }

    # Whole files: as the reference writes them, and with placeholders.
    stored = [store.seal_site(site, INNER) for site in SITES]
    credentials, outer = store.seal_site_list({"passwords": stored}, OUTER, "outer-iv")
    profile = dict(account=True, config=True, set=True, set_new_pass=False, grid=8, extensionVer=1,
                   mask_one="77", mask_two=-9, sa="demo-salt-1234", **outer)
    upper, upper_outer = store.seal_site_list({"passwords": stored[:1]}, OUTER, "outer-iv-2", upper_hex=True)
    template_profile = b'{"grid":8,"iv":"$N","len":$L,"tag":"$T"}'
    files = {
        "reference": json_text(profile).encode() + b"\0" + json_text(credentials).encode(),
        "reference-upper-spaced": json.dumps(upper_outer).encode() + b"\0"
        + json.dumps(upper, indent=2).encode(),
        "template": template_profile + b'\0{"data":"$D"}\0' + usual.encode() + b"\0" + secret,
        "template-escaped-data": template_profile + b'\0{ "data" : "$D", "x": "\\u0041" }\0' + usual.encode(),
        "template-short-tag": b'{"iv":"$N","len":$L,"tag":"0$T"}\0{"data":"$D"}\0' + usual.encode(),
    }
    seeds = {"list-" + k: b"\x00" + v for k, v in lists.items()}
    seeds.update({"files-" + k: b"\x01" + v for k, v in files.items()})
    return seeds


# ---- site_password --------------------------------------------------------------------

def site_password_seeds():
    opened = store.opened_sites(SITES)
    records = {
        "complexity-3": opened[0],
        "plain": opened[1],
        "complexity-2-masked": opened[2],
        "same-uid-twice": [dict(opened[0], uid="u"), dict(opened[1], uid="u")],
        "complexity-string": dict(opened[0], complexity="3"),
        "length-string": dict(opened[1], passLength="16"),
        "length-past-hex": dict(opened[1], passLength=129),
        "length-past-characters": dict(opened[0], passLength=300),
        "length-zero": dict(opened[0], passLength=0),
        "length-huge": dict(opened[1], passLength=2**64 + 5),
        "negative-length": dict(opened[1], passLength=-3),
        "empty-mask": dict(opened[1], **{"pass": ""}),
        "surrogate-mask": dict(opened[0], **{"pass": "\ud7ff\ue000\U0001F600"}),
        "mask-number": dict(opened[1], **{"pass": 0}),
        "no-salt": {k: v for k, v in opened[1].items() if k != "salt"},
        "no-phone": {k: v for k, v in opened[1].items() if k != "phone"},
    }
    return {name: json.dumps(value, ensure_ascii=False).encode() for name, value in records.items()}


def main():
    client = protocol.new_client_key()
    envelopes = envelope_seeds(service_public_pem(), client)
    write_seeds("head", head_seeds(envelopes["raw-login-check"][1:].decode()))
    write_seeds("envelope", envelopes)
    write_seeds("credential", credential_seeds())
    write_seeds("site_password", site_password_seeds())


if __name__ == "__main__":
    main()
