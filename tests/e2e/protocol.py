"""The extension's side of the gridkey protocol, for end-to-end tests.

Written from the protocol description alone, with python3-cryptography, so
that a fault shared by the service's own sealing and opening cannot hide.

A call goes: fetch the service key from /share_key, seal the request object
(RSA-OAEP-SHA256 for a fresh AES-256 key, AES-256-CBC with PKCS#7 for the
text), write the envelope with byte objects, escape only '"' and ' ' as %22
and %20, send GET /js_request?<envelope>, and open the answer with the
client's own private key. Every step is a separate function so that tests can
break any one of them on purpose.

    client = Client()                  # fetches /share_key, makes a client key
    assert client.call("login_check") == "false"
"""

from __future__ import annotations

import json
import os
import socket
from dataclasses import dataclass, field

from cryptography.hazmat.primitives import hashes, padding, serialization
from cryptography.hazmat.primitives.asymmetric import padding as asym_padding
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

HOST = "127.0.0.1"
PORT = 7705


# --- HTTP ------------------------------------------------------------------


@dataclass
class HttpAnswer:
    status: int
    headers: dict[str, str]  # names in lower case
    body: bytes
    raw_head: bytes = b""


def http_get(target: str | bytes, headers: dict[str, str] | None = None, *, host: str = HOST,
             port: int = PORT, timeout: float = 30.0) -> HttpAnswer | None:
    """One GET on a fresh connection. None when the service closes the
    connection without answering (an abandoned request).

    `headers` replace the defaults (Host); a value of None drops a header."""
    if isinstance(target, str):
        target = target.encode("latin-1")
    fields = {"Host": f"{HOST}:{PORT}"}
    for name, value in (headers or {}).items():
        fields = {k: v for k, v in fields.items() if k.lower() != name.lower()}
        if value is not None:
            fields[name] = value
    head = b"GET " + target + b" HTTP/1.1\r\n"
    head += b"".join(f"{k}: {v}\r\n".encode("latin-1") for k, v in fields.items())
    head += b"\r\n"
    with socket.create_connection((host, port), timeout=timeout) as sock:
        sock.sendall(head)
        return _read_answer(sock)


def _read_answer(sock: socket.socket) -> HttpAnswer | None:
    data = b""
    while b"\r\n\r\n" not in data:
        try:
            chunk = sock.recv(65536)
        except ConnectionResetError:
            chunk = b""
        if not chunk:
            if data:
                raise AssertionError(f"connection closed inside the response head: {data!r}")
            return None
        data += chunk
    raw_head, rest = data.split(b"\r\n\r\n", 1)
    lines = raw_head.decode("latin-1").split("\r\n")
    status = int(lines[0].split(" ")[1])
    headers: dict[str, str] = {}
    for line in lines[1:]:
        name, value = line.split(":", 1)
        headers[name.strip().lower()] = value.strip()
    length = int(headers.get("content-length", "0"))
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            raise AssertionError("connection closed inside the response body")
        rest += chunk
    return HttpAnswer(status, headers, rest[:length], raw_head)


def share_key(**kwargs) -> str:
    answer = http_get("/share_key", **kwargs)
    assert answer is not None and answer.status == 200, answer
    return answer.body.decode("ascii")


# --- keys and sealing ------------------------------------------------------


@dataclass
class ClientKey:
    private: rsa.RSAPrivateKey
    pem: str  # the SubjectPublicKeyInfo "PUBLIC KEY" text sent as pub_key

    def open(self, envelope: dict) -> bytes:
        """Opens a response envelope {"iv": [...], "key": [...], "message": [...]}."""
        return open_sealed(self.private, bytes(envelope["key"]), bytes(envelope["iv"]),
                           bytes(envelope["message"]))


def new_client_key(bits: int = 2048, exponent: int = 65537) -> ClientKey:
    private = rsa.generate_private_key(public_exponent=exponent, key_size=bits)
    pem = private.public_key().public_bytes(serialization.Encoding.PEM,
                                            serialization.PublicFormat.SubjectPublicKeyInfo)
    return ClientKey(private, pem.decode("ascii"))


def oaep(algorithm: hashes.HashAlgorithm | None = None) -> asym_padding.OAEP:
    algorithm = algorithm or hashes.SHA256()
    return asym_padding.OAEP(mgf=asym_padding.MGF1(algorithm=algorithm), algorithm=algorithm, label=None)


@dataclass
class Sealed:
    key: bytes
    iv: bytes
    message: bytes


def aes_cbc_encrypt(aes_key: bytes, iv: bytes, text: bytes) -> bytes:
    padder = padding.PKCS7(128).padder()
    padded = padder.update(text) + padder.finalize()
    encryptor = Cipher(algorithms.AES(aes_key), modes.CBC(iv)).encryptor()
    return encryptor.update(padded) + encryptor.finalize()


def seal(recipient_pem: str, text: bytes, *, aes_key: bytes | None = None, iv: bytes | None = None,
         oaep_hash: hashes.HashAlgorithm | None = None) -> Sealed:
    """Seals `text` for the RSA key in `recipient_pem`. A 16- or 24-byte
    `aes_key` selects AES-128/192; `oaep_hash` may be SHA-1 to build requests
    the service must refuse."""
    aes_key = os.urandom(32) if aes_key is None else aes_key
    iv = os.urandom(16) if iv is None else iv
    public = serialization.load_pem_public_key(recipient_pem.encode("ascii"))
    return Sealed(public.encrypt(aes_key, oaep(oaep_hash)), iv, aes_cbc_encrypt(aes_key, iv, text))


def open_sealed(private: rsa.RSAPrivateKey, key: bytes, iv: bytes, message: bytes) -> bytes:
    aes_key = private.decrypt(key, oaep())
    assert len(aes_key) == 32, f"AES key of {len(aes_key)} bytes"
    assert len(iv) == 16, f"IV of {len(iv)} bytes"
    decryptor = Cipher(algorithms.AES(aes_key), modes.CBC(iv)).decryptor()
    padded = decryptor.update(message) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return unpadder.update(padded) + unpadder.finalize()


# --- the envelope ----------------------------------------------------------


def request_text(header: str, body=None) -> bytes:
    request = {"header": header}
    if body is not None:
        request["body"] = body
    return json.dumps(request, separators=(",", ":")).encode("utf-8")


def byte_object(data: bytes | list[int]) -> dict[str, int]:
    return {str(i): b for i, b in enumerate(data)}


def envelope(sealed: Sealed, pub_key: str | None) -> dict:
    """The request envelope; pub_key None leaves the member out."""
    result = {"key": byte_object(sealed.key), "iv": byte_object(sealed.iv),
              "message": byte_object(sealed.message)}
    if pub_key is not None:
        result["pub_key"] = pub_key
    return result


def escape_query(text: str) -> str:
    return text.replace('"', "%22").replace(" ", "%20")


def target_for(envelope_or_text: dict | str) -> str:
    text = envelope_or_text if isinstance(envelope_or_text, str) else \
        json.dumps(envelope_or_text, separators=(",", ":"))
    return "/js_request?" + escape_query(text)


def open_answer(answer: HttpAnswer | None, client: ClientKey) -> str | None:
    """The response text of a /js_request answer, or None when there was none."""
    if answer is None:
        return None
    assert answer.status == 200, answer
    text = answer.body.decode("utf-8")
    response = json.loads(text)
    assert list(response) == ["iv", "key", "message"], text[:40]
    assert text == json.dumps(response, separators=(",", ":")), "response envelope not compact"
    return client.open(response).decode("utf-8")


# --- a client --------------------------------------------------------------


@dataclass
class Client:
    """A stand-in for the extension: one client key, the service key fetched once."""
    bits: int = 2048
    key: ClientKey = field(init=False)
    service_pem: str = field(init=False)

    def __post_init__(self):
        self.key = new_client_key(self.bits)
        self.service_pem = share_key()

    def envelope(self, header: str, body=None, **seal_options) -> dict:
        return envelope(seal(self.service_pem, request_text(header, body), **seal_options), self.key.pem)

    def send(self, envelope_or_text: dict | str, headers: dict[str, str] | None = None) -> str | None:
        return open_answer(http_get(target_for(envelope_or_text), headers), self.key)

    def call(self, header: str, body=None, headers: dict[str, str] | None = None) -> str | None:
        """The decrypted response text, or None when the request was abandoned."""
        return self.send(self.envelope(header, body), headers)
