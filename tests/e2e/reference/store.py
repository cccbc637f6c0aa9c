"""Reference writer and reader of a storage root: profiles, matrix files, the
two-layer encrypted site list, folder profiles and hardware-key files.

Writers take keyword knobs so tests can produce broken files on purpose;
the reader follows the opening rules and raises common.Abandoned where the
service would end the request without a response.
"""
import json
import os
import re
import stat
from dataclasses import dataclass, field

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from . import derive
from .common import (Abandoned, is_int64, is_unsigned, json_text, key_digest, parse_json,
                     parse_unsigned_text)

AAD = b"gridkey.credential-record.v1.aad"
KEY_FILE_NAME = ".velk_usbstorage_key.json"
SECRET_FIELDS = ("passLength", "passLengthOld", "complexity", "complexityOld",
                 "pass", "passOld", "salt", "saltOld")
SECRET_DEFAULTS = {"passLength": 16, "passLengthOld": 16, "complexity": 1, "complexityOld": 1,
                   "pass": "0", "passOld": "0", "salt": "", "saltOld": ""}
HEX = re.compile(r"(?:[0-9a-fA-F]{2})*", re.ASCII)


# ---- one GCM record ------------------------------------------------------------

def record_key(source):
    return key_digest(source)[:32].encode("ascii")


def record_nonce(source):
    return key_digest(source)[:12].encode("ascii")


def seal(plaintext, key_source, nonce_source, *, aad=AAD, upper_hex=False, tag_digits=32):
    """One record {ciphertext, iv, tag, len}; len is the plaintext byte count as a number.

    tag_digits below 32 truncates the tag text, above 32 pads it with zeros.
    """
    data = plaintext.encode("utf-8") if isinstance(plaintext, str) else bytes(plaintext)
    sealed = AESGCM(record_key(key_source)).encrypt(record_nonce(nonce_source), data, aad)
    ciphertext, tag = sealed[:-16].hex(), sealed[-16:].hex()
    tag = tag[:tag_digits].ljust(tag_digits, "0")
    if upper_hex:
        ciphertext, tag = ciphertext.upper(), tag.upper()
    return {"ciphertext": ciphertext, "iv": nonce_source, "tag": tag, "len": len(data)}


def open_record(n, key_source, ciphertext, nonce_source, tag, *, aad=AAD):
    """(ok, text); a failed check yields n zero bytes, never any plaintext."""
    if not HEX.fullmatch(ciphertext) or not HEX.fullmatch(tag):
        raise Abandoned("not hexadecimal")
    data, tag_bytes = bytes.fromhex(ciphertext), bytes.fromhex(tag)
    if len(data) != n:
        raise Abandoned("length does not match the ciphertext")
    output, ok = bytes(n), False
    if len(tag_bytes) == 16:
        # GCM decryption through the tag-checking finaliser; a mismatch raises.
        decryptor = Cipher(algorithms.AES(record_key(key_source)),
                           modes.GCM(record_nonce(nonce_source), tag_bytes)).decryptor()
        decryptor.authenticate_additional_data(aad)
        try:
            output, ok = decryptor.update(data) + decryptor.finalize(), True
        except InvalidTag:
            pass
    try:
        return ok, output.decode("utf-8")
    except UnicodeDecodeError:
        raise Abandoned("opened record is not UTF-8") from None


# ---- the site list ---------------------------------------------------------------

def record_secret(site):
    return [site.get(name, SECRET_DEFAULTS[name]) for name in SECRET_FIELDS]


def seal_site(site, hash_one, *, nonce_source=None, secret=None, aad=AAD, upper_hex=False,
              tag_digits=32, len_as_number=False):
    """A stored site record: the site's own members plus `encrypted` holding its secret array."""
    secret = record_secret(site) if secret is None else secret
    nonce_source = nonce_source or "site-iv-%s" % site.get("uid", "")
    record = seal(json_text(secret), hash_one, nonce_source, aad=aad, upper_hex=upper_hex,
                  tag_digits=tag_digits)
    if not len_as_number:
        record["len"] = str(record["len"])
    stored = {k: v for k, v in site.items() if k not in SECRET_FIELDS}
    stored["encrypted"] = record
    return stored


def seal_site_list(site_list, hash_three, nonce_source, *, aad=AAD, upper_hex=False,
                   tag_digits=32, len_as_string=False):
    """(credentials.json object, {iv, tag, len} for the profile) for a site-list object or text."""
    text = site_list if isinstance(site_list, str) else json_text(site_list)
    record = seal(text, hash_three, nonce_source, aad=aad, upper_hex=upper_hex,
                  tag_digits=tag_digits)
    if len_as_string:
        record["len"] = str(record["len"])
    return {"data": record.pop("ciphertext")}, record


def open_site(element, inner_source, aad):
    enc = element.get("encrypted") if isinstance(element, dict) else None
    parts = [enc.get(k) if isinstance(enc, dict) else None for k in ("ciphertext", "iv", "tag", "len")]
    if not all(isinstance(p, str) for p in parts):
        raise Abandoned("encrypted record lacks a string member")
    ciphertext, iv, tag, length = parts
    _, text = open_record(parse_unsigned_text(length), inner_source, ciphertext, iv, tag, aad=aad)
    secret = parse_json(text)
    if not isinstance(secret, list) or len(secret) < 8:
        raise Abandoned("record secret is not an array of eight")
    del element["encrypted"]
    for position, name in enumerate(SECRET_FIELDS):
        value = secret[position]
        if not (is_int64(value) if position < 4 else isinstance(value, str)):
            raise Abandoned("record secret element %d of the wrong type" % position)
        element[name] = value
    return element


def open_credentials(settings_dir, outer_source, inner_source, *, aad=AAD):
    """(True, site-list text) or (False, "incorrect"), from settings_dir (ending in a slash)."""
    profile = read_json_file(settings_dir + "profile.json")
    credentials = read_json_file(settings_dir + "credentials.json")
    data, iv, tag = (member(credentials, "data"), member(profile, "iv"), member(profile, "tag"))
    length = member(profile, "len")
    if not all(isinstance(v, str) for v in (data, iv, tag)) or not is_unsigned(length):
        raise Abandoned("credential members missing or mistyped")
    ok, text = open_record(length, outer_source, data, iv, tag, aad=aad)
    if not ok:
        return False, "incorrect"
    site_list = parse_json(text)
    if not isinstance(site_list, dict):
        raise Abandoned("site list is not an object")
    passwords = site_list.get("passwords")
    if "passwords" in site_list:
        if not isinstance(passwords, list):
            raise Abandoned("passwords is not an array")
        for element in passwords:
            open_site(element, inner_source, aad)
    return True, json_text(passwords)


# ---- files ---------------------------------------------------------------------------

def member(obj, name):
    return obj.get(name) if isinstance(obj, dict) else None


def read_json_file(path):
    try:
        with open(path, "rb") as f:
            text = f.read().decode("utf-8")
    except (OSError, UnicodeDecodeError) as err:
        raise Abandoned("Err: " + str(err)) from None
    return parse_json(text)


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(text.encode("utf-8") if isinstance(text, str) else text)
    return path


def write_json(path, value):
    """Writes value as JSON text, or a str as it is (for files broken on purpose)."""
    return write_text(path, value if isinstance(value, (str, bytes)) else json_text(value))


def account_dir(root, account_id):
    return os.path.join(root, "accounts", account_id, "dat")


def settings_dir(root, account_id):
    return os.path.join(account_dir(root, account_id), "settings") + "/"


def write_index(root, value):
    return write_json(os.path.join(root, "index.json"), value)


def write_profile(root, account_id, profile):
    return write_json(settings_dir(root, account_id) + "profile.json", profile)


def write_matrix(root, account_id, grid, cells, **other_members):
    return write_json(settings_dir(root, account_id) + "%dmatrix.json" % grid,
                      dict(other_members, base64Grid=list(cells)))


def write_credentials(root, account_id, credentials):
    return write_json(settings_dir(root, account_id) + "credentials.json", credentials)


def write_folder_profile(root, account_id, folder, hardware_key):
    return write_json(os.path.join(account_dir(root, account_id), folder, "profile.json"),
                      {"hardware_key": hardware_key})


def write_key_file(drive_dir, entries):
    """entries: (account id, key text) pairs, or ready-made dicts for odd cases."""
    accounts = [e if isinstance(e, dict) else {"id": e[0], "key": e[1]} for e in entries]
    return write_json(os.path.join(drive_dir, KEY_FILE_NAME), {"accounts": accounts})


def write_fake_lsblk(bin_dir, drives):
    """An `lsblk` for PATH that lists drives: (removable, mount point or None) pairs."""
    devices = [{"rm": rm, "mountpoint": mp} for rm, mp in drives]
    body = json.dumps({"blockdevices": devices}, indent=3)
    path = write_text(os.path.join(bin_dir, "lsblk"),
                      "#!/bin/sh\ncat <<'LSBLK_EOF'\n%s\nLSBLK_EOF\n" % body)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return path


# ---- whole accounts ---------------------------------------------------------------------

def sign_in(root, account_id, picks, hardware_key=None, *, aad=AAD):
    """The reference sign-in from the files: result text, or "incorrect"."""
    settings = settings_dir(root, account_id)
    profile = read_json_file(settings + "profile.json")
    grid = member(profile, "grid")
    if not is_unsigned(grid):
        raise Abandoned("grid is not an unsigned integer")
    cells = member(read_json_file(settings + "%dmatrix.json" % grid), "base64Grid")
    if not isinstance(cells, list) or any(not (0 <= i < len(cells)) or not isinstance(cells[i], str)
                                          for i in picks):
        raise Abandoned("pick outside the grid")
    secrets = derive.sign_in_secrets([cells[i] for i in picks], profile, hardware_key)
    ok, text = open_credentials(settings, secrets.hash_three, secrets.hash_one, aad=aad)
    if not ok:
        return "incorrect"
    return derive.sign_in_result_text(secrets, text, member(profile, "extensionVer"))


@dataclass
class DemoAccount:
    account_id: str
    picks: list
    folder: str
    profile: dict
    secrets: derive.SignIn = field(repr=False)
    data: list
    result_text: str

    @property
    def login_body(self):
        """The `body` of a login_gen request that signs this account in."""
        return {"data": {"folder": self.folder, "pass": list(self.picks)}}


def opened_sites(sites):
    """What opening gives back for these sites: each with all eight secret members."""
    return [dict(SECRET_DEFAULTS, **site) for site in sites]


def make_demo_account(root, account_id, grid, cells, sites, hardware_key=None, *, picks=None,
                      folder="vault", drive_dir=None, extension_ver=1, sa="demo-salt-1234",
                      mask_one="123456789012345678901234567890", mask_two=-987654321,
                      outer_iv="site-list-iv", extra_profile=None):
    """Writes a complete, sign-in-able account; cells is the matrix's base64Grid and picks
    (default: the first four positions) are the cells a sign-in picks. With a hardware key,
    the folder profile requires it and, given drive_dir, a key file there lists it."""
    picks = list(range(min(4, len(cells)))) if picks is None else list(picks)
    profile = dict(account=True, config=True, set=True, set_new_pass=False, grid=grid,
                   extensionVer=extension_ver, mask_one=mask_one, mask_two=mask_two, sa=sa)
    profile.update(extra_profile or {})
    secrets = derive.sign_in_secrets([cells[i] for i in picks], profile, hardware_key)
    stored = [seal_site(site, secrets.hash_one) for site in sites]
    credentials, outer = seal_site_list({"passwords": stored}, secrets.hash_three, outer_iv)
    profile.update(outer)
    if not os.path.exists(os.path.join(root, "index.json")):
        write_index(root, {"accounts": [account_id]})
    write_profile(root, account_id, profile)
    write_matrix(root, account_id, grid, cells)
    write_credentials(root, account_id, credentials)
    write_folder_profile(root, account_id, folder, 1 if hardware_key is not None else 0)
    if hardware_key is not None and drive_dir is not None:
        write_key_file(drive_dir, [(account_id, hardware_key)])
    data = opened_sites(sites)
    text = derive.sign_in_result_text(secrets, json_text(data), extension_ver)
    return DemoAccount(account_id, picks, folder, profile, secrets, data, text)
