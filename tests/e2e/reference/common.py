"""JSON text, digests and the abandoned-request signal shared by the reference modules.

Everything here is written from the file and digest rules alone, so that the
end-to-end tests never depend on the service's own code for them.
"""
import hashlib
import json
import re


class Abandoned(Exception):
    """The service would end this request without any response."""


def json_text(value):
    """Compact JSON with members sorted by name and non-ASCII kept as UTF-8.

    Python orders str keys by code point, which is the byte order of their
    UTF-8 form, and escapes control characters the same way the service does.
    """
    return json.dumps(value, ensure_ascii=False, sort_keys=True, separators=(",", ":"),
                      allow_nan=False)


def _refuse_constant(name):
    raise Abandoned("not JSON: " + name)


def parse_json(text):
    """Strict JSON: NaN and Infinity are not JSON, so they abandon like any other error."""
    try:
        return json.loads(text, parse_constant=_refuse_constant)
    except (ValueError, RecursionError) as err:
        raise Abandoned("Err: " + str(err)) from None


def is_unsigned(value):
    return isinstance(value, int) and not isinstance(value, bool) and value >= 0


def is_int64(value):
    return isinstance(value, int) and not isinstance(value, bool) and -2**63 <= value < 2**63


DECIMAL = re.compile(r"[0-9]+", re.ASCII)


def parse_unsigned_text(text):
    if not isinstance(text, str) or not DECIMAL.fullmatch(text):
        raise Abandoned("not an unsigned decimal")
    return int(text)


def key_digest(*texts):
    """SHA-256 over the UTF-8 of each text, as 64 lowercase hex characters."""
    digest = hashlib.sha256()
    for text in texts:
        digest.update(text.encode("utf-8"))
    return digest.hexdigest()


def text_digest(*items):
    """SHA-512 over the items' contributions: a str gives its UTF-8, a list gives
    the JSON text of each element (decimal digits for byte values)."""
    digest = hashlib.sha512()
    for item in items:
        if isinstance(item, str):
            digest.update(item.encode("utf-8"))
        elif isinstance(item, (list, bytes)):
            for element in item:
                digest.update(json_text(element).encode("utf-8"))
        else:
            raise Abandoned("text digest item of the wrong kind")
    return digest.hexdigest()
