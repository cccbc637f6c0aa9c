"""Reference sign-in and site-password derivations, exposing every intermediate value.

Pure functions; nothing here reads files (store.py does). Faults that make
the service abandon a request raise common.Abandoned.
"""
import bisect
import re
from dataclasses import dataclass, field

from argon2.low_level import ARGON2_VERSION, Type, core, ffi, lib

from .common import Abandoned, is_unsigned, json_text, parse_json, parse_unsigned_text, text_digest

PIECE_BUDGET = 10000
SLOW_HASH = dict(t_cost=5, m_cost=65536, lanes=4, outlen=32)
MIN_SALT_BYTES = 8


# ---- pieces -------------------------------------------------------------

def piece_count(n_strings):
    if n_strings == 0 or PIECE_BUDGET // n_strings == 0:
        raise Abandoned("cell list of %d strings" % n_strings)
    return PIECE_BUDGET // n_strings


def cut_pieces(text, n):
    """Runs of ceil(len/n) code points; Python str indexing is by code point."""
    if not text:
        raise Abandoned("empty cell string")
    size = -(-len(text) // n)
    return [text[i:i + size] for i in range(0, len(text), size)]


def piece_value(piece):
    return int(text_digest(piece), 16)


def piece_list(cells):
    """(N, L sorted ascending with duplicates, X0 = XOR of all values)."""
    n = piece_count(len(cells))
    values, x0 = [], 0
    for cell in cells:
        for piece in cut_pieces(cell, n):
            value = piece_value(piece)
            bisect.insort(values, value)
            x0 ^= value
    return n, values, x0


# ---- integers, bytes, units ----------------------------------------------

MASK_BODY = re.compile(r"[+-]?[0-9]+", re.ASCII)


def read_mask(value):
    """A profile mask: its JSON text with the quotes at both ends stripped, as a signed decimal.

    A missing member arrives as None, whose JSON text "null" is no integer.
    """
    body = json_text(value).strip('"')
    if not MASK_BODY.fullmatch(body):
        raise Abandoned("unreadable mask")
    return int(body)


def byte_form(x):
    """Little-endian bytes of |x| without high zero bytes; zero is one 0 byte."""
    x = abs(x)
    return x.to_bytes(max(1, (x.bit_length() + 7) // 8), "little")


def unit_text(data):
    """Big-endian 16-bit units, each its own character; surrogate units spelled as \\uXXXX."""
    out = []
    for i in range(0, len(data) - 1, 2):
        unit = data[i] << 8 | data[i + 1]
        out.append("\\u%04X" % unit if 0xD800 <= unit <= 0xDFFF else chr(unit))
    return "".join(out)


def sorted_pick(positions, data):
    if not data:
        raise Abandoned("sorted pick from no bytes")
    picked = []
    for p in positions:
        bisect.insort(picked, data[min(p, len(data) - 1)] or 1)
    return picked


# ---- slow hash -------------------------------------------------------------

def argon2id(password, salt, t_cost, m_cost, lanes, outlen, secret=b"", ad=b""):
    """Argon2id version 0x13 through the library's full context, so secret and
    associated data can be fed for the published test vector."""
    out = ffi.new("uint8_t[]", outlen)
    keep = [ffi.new("uint8_t[]", bytes(b) or b"\0") for b in (password, salt, secret, ad)]
    ctx = ffi.new("argon2_context *", dict(
        version=ARGON2_VERSION, out=out, outlen=outlen,
        pwd=keep[0], pwdlen=len(password), salt=keep[1], saltlen=len(salt),
        secret=keep[2] if secret else ffi.NULL, secretlen=len(secret),
        ad=keep[3] if ad else ffi.NULL, adlen=len(ad),
        t_cost=t_cost, m_cost=m_cost, lanes=lanes, threads=lanes,
        allocate_cbk=ffi.NULL, free_cbk=ffi.NULL, flags=lib.ARGON2_DEFAULT_FLAGS))
    status = core(ctx, Type.ID.value)
    if status != lib.ARGON2_OK:
        raise RuntimeError("argon2 failed with status %d" % status)
    return bytes(ffi.buffer(out, outlen))


def slow_hash(password, salt):
    if len(salt) < MIN_SALT_BYTES:
        raise Abandoned("salt under 8 bytes")
    return argon2id(password, salt, **SLOW_HASH)


# ---- index arithmetic ------------------------------------------------------

def quarter_positions(m):
    positions = [0, (m + 1) // 4, (m + 1) // 2, 3 * (m + 1) // 4, m - 1]
    if any(p >= m for p in positions):
        raise Abandoned("piece list of %d values is too short" % m)
    return positions


def first_positions(f_len):
    return [(4 * k + 2) * (f_len + 1) // 32 for k in range(8)]


def second_positions(a8, d):
    return [((a8[i] * d) % 65536) // a8[7 - i] for i in range(4)]


def chain_start(b, f_len):
    return (b[1] * (f_len - 1)) // b[2]


def chain_length(b, n):
    """(q, M): M further digests follow the chain start."""
    q = b[3] // b[0]
    return q, n // q


@dataclass
class SignIn:
    """Every value of one sign-in derivation. Names follow the derivation's letters:
    n = N (piece count), values = L, x0 = X0, f = F, y/yb = Y and its byte form,
    d = D, a8 = A8, positions = the four second positions, b = B, j, q,
    m_chain = M (further digests), t = the chain's last digest, z = Z, g = G."""
    cells: list
    n: int = 0
    values: list = field(default_factory=list, repr=False)
    x0: int = 0
    f: bytes = b""
    y: int = 0
    yb: bytes = b""
    d: int = 0
    a8: list = field(default_factory=list)
    positions: list = field(default_factory=list)
    b: list = field(default_factory=list)
    j: int = 0
    q: int = 0
    m_chain: int = 0
    t: str = ""
    z: int = 0
    g: bytes = b""
    hash_one: str = ""
    hash_two: str = ""
    hash_three: str = ""


def sign_in_secrets(cells, profile, hardware_key=None):
    """The three secrets from the picked cell strings, the optional key text and the profile."""
    cells = list(cells)
    if hardware_key is not None and hardware_key != "0":
        cells.append(hardware_key)
    s = SignIn(cells=cells)
    s.n, s.values, s.x0 = piece_list(cells)
    m = len(s.values)
    x = s.x0 ^ read_mask(profile.get("mask_one"))
    s.f = slow_hash(byte_form(x), json_text(profile.get("sa")).encode("utf-8"))
    for p in quarter_positions(m):
        s.y ^= s.values[p]
    s.yb = byte_form(s.y)
    s.d = len(s.yb) + 1
    s.a8 = sorted_pick(first_positions(len(s.f)), s.f)
    s.positions = second_positions(s.a8, s.d)
    s.b = sorted_pick(s.positions, s.yb)
    s.j = chain_start(s.b, len(s.f))
    s.t = text_digest(str(s.f[s.j]))
    s.q, s.m_chain = chain_length(s.b, s.n)
    for _ in range(s.m_chain):
        s.t = text_digest(s.t)
    for i in range(0, 128, 2):
        c = int(s.t[i:i + 2], 16)
        if c >= m:
            raise Abandoned("chain group %d past the piece list" % c)
        s.z ^= s.values[c]
    s.z ^= read_mask(profile.get("mask_two"))
    hf = text_digest(list(s.f))
    s.g = slow_hash(byte_form(s.z), hf.encode("ascii"))
    s.hash_three = text_digest(list(s.f), list(s.g))
    s.hash_two = unit_text(s.g)
    s.hash_one = unit_text(s.f)
    return s


def sign_in_result_text(secrets, site_list_text, extension_ver):
    if not is_unsigned(extension_ver):
        raise Abandoned("extensionVer is not an unsigned integer")
    return json_text({
        "data": parse_json(site_list_text),
        "extension_ver": extension_ver,
        "hash_one": secrets.hash_one,
        "hash_three": secrets.hash_three,
        "hash_two": secrets.hash_two,
    })


# ---- site password -----------------------------------------------------------

def derivation_params(record):
    """The parameter text that password_gen builds from one opened site record."""
    salt = record.get("salt")
    if not isinstance(salt, str):
        raise Abandoned("salt is not a string")
    return json_text({
        "complexity": json_text(record.get("complexity")),
        "length": json_text(record.get("passLength")),
        "pass": record.get("pass"),
        "salt": salt,
    })


def _require_str(obj, name):
    value = obj.get(name) if isinstance(obj, dict) else None
    if not isinstance(value, str):
        raise Abandoned("%s is not a string" % name)
    return value


def _utf8_boundary_at_or_after(data, n):
    # Past the end there is no boundary to find: the whole text is taken.
    if n >= len(data):
        return len(data)
    while n < len(data) and data[n] & 0xC0 == 0x80:
        n += 1
    return n


def site_password(params_text, hash_two):
    params = parse_json(params_text)
    salt = _require_str(params, "salt")
    k = text_digest(hash_two, salt)
    complexity = _require_str(params, "complexity")
    n = parse_unsigned_text(_require_str(params, "length"))
    byte_of_three = complexity == "3"
    if len(complexity.encode("utf-8")) == 1:
        if byte_of_three:
            k = "".join(chr(b) for b in bytes.fromhex(k))
        elif complexity == "2":
            k = text_digest(k, k)
    encoded = k.encode("utf-8")
    if byte_of_three:
        cut = _utf8_boundary_at_or_after(encoded, n)
    elif n > 128:
        raise Abandoned("length above 128")
    else:
        cut = n
    k = encoded[:cut].decode("utf-8")
    mask = _require_str(params, "pass")
    if mask == "0":
        return k
    ku, mu = k.encode("utf-16-le"), mask.encode("utf-16-le")
    units = min(len(ku), len(mu)) // 2
    mixed = b"".join(
        (int.from_bytes(ku[2 * i:2 * i + 2], "little") ^ int.from_bytes(mu[2 * i:2 * i + 2], "little"))
        .to_bytes(2, "little") for i in range(units))
    try:
        return mixed.decode("utf-16-le")
    except UnicodeDecodeError:
        raise Abandoned("unpaired surrogate after mixing") from None
