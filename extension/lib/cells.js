// How a grid cell is shown. A cell's text that decodes (Base64) as a PNG,
// JPEG, GIF or WebP picture is shown as that picture; any other cell as a
// picture drawn from the SHA-256 digest of its text, so that every cell of a
// grid of random data looks distinct and the same cell looks the same every
// time. No browser-extension API.

const SIGNATURES = [
  { type: "image/png", bytes: [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a] },
  { type: "image/jpeg", bytes: [0xff, 0xd8, 0xff] },
  { type: "image/gif", bytes: [0x47, 0x49, 0x46, 0x38] },  // "GIF8", then "7a" or "9a"
];
const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

function startsWith(bytes, prefix, at = 0) {
  return prefix.every((b, i) => bytes[at + i] === b);
}

// The picture type of a cell's text, or null when it is not a picture.
export function pictureType(text) {
  if (typeof text !== "string" || text.length < 16) return null;
  let head;
  try {
    head = Uint8Array.from(atob(text.slice(0, 16)), (c) => c.charCodeAt(0));
  } catch {
    return null;
  }
  let type = SIGNATURES.find((s) => startsWith(head, s.bytes))?.type ?? null;
  // "RIFF", four bytes of length, "WEBP"
  if (type === null && startsWith(head, [0x52, 0x49, 0x46, 0x46]) && startsWith(head, [0x57, 0x45, 0x42, 0x50], 8)) {
    type = "image/webp";
  }
  return type !== null && text.length % 4 === 0 && BASE64.test(text) ? type : null;
}

function hex(bytes) {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

// What the popup needs to draw each cell: {picture: data url} or
// {digest: 64 hexadecimal digits}.
export async function describeCells(subtle, cells) {
  const encoder = new TextEncoder();
  return Promise.all(cells.map(async (text) => {
    const type = pictureType(text);
    if (type !== null) return { picture: `data:${type};base64,${text}` };
    const digest = await subtle.digest("SHA-256", encoder.encode(String(text)));
    return { digest: hex(new Uint8Array(digest)) };
  }));
}

export const DRAWN_SIZE = 8;

function hsl(hue, saturation, lightness) {
  const s = saturation / 100;
  const l = lightness / 100;
  const a = s * Math.min(l, 1 - l);
  const channel = (n) => {
    const k = (n + hue / 30) % 12;
    return Math.round(255 * (l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
  };
  return [channel(0), channel(8), channel(4)];
}

// Paints the picture drawn for a digest (hexadecimal text) into an RGBA
// buffer `pixels` that is `width` pixels wide, with its top left corner at
// (left, top): DRAWN_SIZE x DRAWN_SIZE pixels of a left-right mirrored
// pattern in a background, a main and an accent colour. Bytes 0-7 choose each
// of the 32 mirrored squares (two bits each: two of the four values are
// background), bytes 8-9 the main hue, byte 10 how far the accent hue lies
// from it, byte 11 the background's lightness.
export function paintDrawnPicture(pixels, width, left, top, digestHex) {
  const d = new Uint8Array(12);
  for (let i = 0; i < 12; i++) d[i] = parseInt(digestHex.substr(i * 2, 2), 16);
  const hue = ((d[8] << 8) | d[9]) % 360;
  const colours = [
    hsl((hue + 180) % 360, 30, 88 + (d[11] % 8)),
    hsl(hue, 65 + (d[10] % 20), 38 + (d[11] % 12)),
    hsl((hue + 90 + (d[10] % 180)) % 360, 70, 55),
  ];
  const half = DRAWN_SIZE / 2;
  for (let row = 0; row < DRAWN_SIZE; row++) {
    for (let column = 0; column < half; column++) {
      const square = row * half + column;
      const bits = (d[square >> 2] >> ((square & 3) * 2)) & 3;
      const [r, g, b] = colours[bits < 2 ? 0 : bits - 1];
      for (const x of [column, DRAWN_SIZE - 1 - column]) {
        const at = ((top + row) * width + left + x) * 4;
        pixels[at] = r;
        pixels[at + 1] = g;
        pixels[at + 2] = b;
        pixels[at + 3] = 255;
      }
    }
  }
}
