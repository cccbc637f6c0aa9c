// Turns the ASCII form of a host name (what `new URL()` gives, "xn--" labels)
// back into its Unicode form, so that a login stored under the Unicode name of
// a host is found for the page too. Decoding only (RFC 3492); no browser API.

const BASE = 36;
const T_MIN = 1;
const T_MAX = 26;
const SKEW = 38;
const DAMP = 700;
const INITIAL_BIAS = 72;
const INITIAL_N = 128;
const PREFIX = "xn--";

function adapt(delta, points, first) {
  delta = first ? Math.floor(delta / DAMP) : delta >> 1;
  delta += Math.floor(delta / points);
  let k = 0;
  while (delta > ((BASE - T_MIN) * T_MAX) >> 1) {
    delta = Math.floor(delta / (BASE - T_MIN));
    k += BASE;
  }
  return k + Math.floor(((BASE - T_MIN + 1) * delta) / (delta + SKEW));
}

function digitValue(code) {
  if (code >= 0x30 && code <= 0x39) return code - 0x30 + 26;
  if (code >= 0x41 && code <= 0x5a) return code - 0x41;
  if (code >= 0x61 && code <= 0x7a) return code - 0x61;
  return -1;
}

// The code points of one encoded label (without its "xn--"); null when the
// text is not valid Punycode.
function decodeLabel(encoded) {
  const cut = encoded.lastIndexOf("-");
  const output = [];
  for (let i = 0; i < Math.max(cut, 0); i++) {
    const code = encoded.charCodeAt(i);
    if (code >= 0x80) return null;
    output.push(code);
  }
  let n = INITIAL_N;
  let bias = INITIAL_BIAS;
  let i = 0;
  for (let at = cut > 0 ? cut + 1 : 0; at < encoded.length;) {
    const oldI = i;
    for (let weight = 1, k = BASE; ; k += BASE) {
      if (at >= encoded.length) return null;
      const digit = digitValue(encoded.charCodeAt(at++));
      if (digit < 0) return null;
      i += digit * weight;
      const t = k <= bias ? T_MIN : k >= bias + T_MAX ? T_MAX : k - bias;
      if (digit < t) break;
      weight *= BASE - t;
      if (i > 0x10ffff * (output.length + 1)) return null;
    }
    bias = adapt(i - oldI, output.length + 1, oldI === 0);
    n += Math.floor(i / (output.length + 1));
    i %= output.length + 1;
    if (n > 0x10ffff) return null;
    output.splice(i++, 0, n);
  }
  return output;
}

// "xn--caf-dma.example" -> "café.example"; a host without encoded labels, or
// with a label that does not decode, comes back unchanged.
export function unicodeHost(host) {
  const labels = host.split(".");
  let changed = false;
  const decoded = labels.map((label) => {
    if (!label.startsWith(PREFIX)) return label;
    const points = decodeLabel(label.slice(PREFIX.length));
    if (points === null) return label;
    changed = true;
    return String.fromCodePoint(...points);
  });
  return changed ? decoded.join(".") : host;
}
