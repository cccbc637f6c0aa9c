// The extension's side of the service protocol, with fetch and WebCrypto only
// (no browser-extension API, so a test page or a worker can run it alone).
//
// The service hands out its RSA public key at /share_key. A call seals the
// request object {"header", "body"} under a fresh AES-256-CBC key, seals that
// key for the service key with RSA-OAEP (SHA-256), and sends the envelope
// {key, iv, message, pub_key} as the query string of GET /js_request, with
// '"' and ' ' written as %22 and %20 (the only escapes the service reads).
// Byte strings go out as objects {"0": b0, "1": b1, ...}. The answer
// {"iv": [...], "key": [...], "message": [...]} is sealed the same way for
// this client's own key, whose public half travels in every envelope as
// `pub_key`.
//
// The service makes a new key pair at every start. A request sealed for the
// old key gets no answer, so when a call gets none the key is fetched again
// and, if it changed, the call is sent once more.

export const SERVICE_ORIGIN = "http://127.0.0.1:7705";

const RSA_OAEP = { name: "RSA-OAEP", hash: "SHA-256" };

// Nothing listens at the service's address (or the browser cannot reach it).
export class ServiceUnreachable extends Error {
  constructor() {
    super("the gridkey service is not running");
    this.name = "ServiceUnreachable";
  }
}

// The service closed the connection without an answer: it refused the
// request (for example a command that needs a sign-in, when signed out).
export class NoAnswer extends Error {
  constructor(header) {
    super(`the service gave no answer to ${header}`);
    this.name = "NoAnswer";
  }
}

// The service answered with an HTTP status other than 200.
export class Refused extends Error {
  constructor(header, status) {
    super(`the service refused ${header} with status ${status}`);
    this.name = "Refused";
    this.status = status;
  }
}

function toBase64(bytes) {
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

export function pemFromSpki(der) {
  const lines = toBase64(new Uint8Array(der)).match(/.{1,64}/g).join("\n");
  return `-----BEGIN PUBLIC KEY-----\n${lines}\n-----END PUBLIC KEY-----\n`;
}

export function spkiFromPem(pem) {
  const match = /^-----BEGIN PUBLIC KEY-----\r?\n([A-Za-z0-9+/=\r\n]+)-----END PUBLIC KEY-----\r?\n?$/.exec(pem);
  if (!match) return null;
  return Uint8Array.from(atob(match[1].replace(/\r?\n/g, "")), (c) => c.charCodeAt(0));
}

export function byteObject(bytes) {
  const object = {};
  bytes.forEach((b, i) => { object[i] = b; });
  return object;
}

export function escapeQuery(text) {
  return text.replaceAll('"', "%22").replaceAll(" ", "%20");
}

const SPACE = new Set([0x20, 0x0a, 0x0d, 0x09]);

function notAnEnvelope() {
  throw new Error("the service's answer is not an envelope");
}

// One JSON array of integers 0-255 that starts at bytes[at] ("["): returns
// [the bytes, the position after its "]"]. One tight pass: the message array
// of a large answer holds millions of numbers.
function scanByteArray(bytes, at) {
  // Every element but the last takes at least two bytes (a digit and a comma).
  const out = new Uint8Array(((bytes.length - at) >> 1) + 1);
  let count = 0;
  let value = -1;       // the number being read, -1 between numbers
  let closed = false;   // white space followed the number's digits
  for (at++; at < bytes.length; at++) {
    const c = bytes[at];
    if (c >= 0x30 && c <= 0x39) {
      if (closed) notAnEnvelope();
      value = value < 0 ? c - 0x30 : value * 10 + c - 0x30;
      if (value > 255) notAnEnvelope();
    } else if (c === 0x2c) {
      if (value < 0) notAnEnvelope();
      out[count++] = value;
      value = -1;
      closed = false;
    } else if (c === 0x5d) {
      if (value >= 0) out[count++] = value;
      else if (count > 0) notAnEnvelope();
      return [out.subarray(0, count), at + 1];
    } else if (SPACE.has(c)) {
      closed = value >= 0;
    } else {
      notAnEnvelope();
    }
  }
  return notAnEnvelope();
}

// Reads an answer envelope straight from its bytes: with a large answer (a
// grid of 64 x 64 cells is megabytes) a JSON tree of millions of numbers
// would cost far more than the decryption. Accepts JSON white space between
// tokens and the three members in any order; anything else is not an
// envelope.
export function parseAnswerEnvelope(bytes) {
  let at = 0;
  const space = () => {
    while (at < bytes.length && SPACE.has(bytes[at])) at++;
  };
  const expect = (code) => {
    space();
    if (bytes[at] !== code) notAnEnvelope();
    at++;
  };
  const envelope = {};
  expect(0x7b);
  for (;;) {
    expect(0x22);
    const start = at;
    while (at < bytes.length && bytes[at] !== 0x22) at++;
    const member = String.fromCharCode(...bytes.subarray(start, at++));
    expect(0x3a);
    if (member !== "iv" && member !== "key" && member !== "message" || member in envelope) notAnEnvelope();
    space();
    if (bytes[at] !== 0x5b) notAnEnvelope();
    [envelope[member], at] = scanByteArray(bytes, at);
    space();
    if (bytes[at] === 0x2c) {
      at++;
      continue;
    }
    expect(0x7d);
    break;
  }
  space();
  if (at !== bytes.length || !envelope.iv || !envelope.key || !envelope.message) notAnEnvelope();
  return envelope;
}

// A fresh client key pair: the private key cannot be exported and lives only
// as long as the object holding it.
export async function newClientKey(subtle) {
  const pair = await subtle.generateKey(
    { ...RSA_OAEP, modulusLength: 2048, publicExponent: new Uint8Array([1, 0, 1]) }, false, ["encrypt", "decrypt"]);
  return { privateKey: pair.privateKey, pem: pemFromSpki(await subtle.exportKey("spki", pair.publicKey)) };
}

export async function seal(webCrypto, serviceKey, text) {
  const { subtle } = webCrypto;
  const rawKey = webCrypto.getRandomValues(new Uint8Array(32));
  const iv = webCrypto.getRandomValues(new Uint8Array(16));
  const aesKey = await subtle.importKey("raw", rawKey, { name: "AES-CBC" }, false, ["encrypt"]);
  const key = await subtle.encrypt(RSA_OAEP, serviceKey, rawKey);
  rawKey.fill(0);
  const message = await subtle.encrypt({ name: "AES-CBC", iv }, aesKey, new TextEncoder().encode(text));
  return { key: new Uint8Array(key), iv, message: new Uint8Array(message) };
}

export async function open(subtle, privateKey, envelope) {
  const rawKey = new Uint8Array(await subtle.decrypt(RSA_OAEP, privateKey, envelope.key));
  if (rawKey.length !== 32 || envelope.iv.length !== 16) throw new Error("the service's answer is sealed wrongly");
  const aesKey = await subtle.importKey("raw", rawKey, { name: "AES-CBC" }, false, ["decrypt"]);
  rawKey.fill(0);
  const text = await subtle.decrypt({ name: "AES-CBC", iv: envelope.iv }, aesKey, envelope.message);
  return new TextDecoder("utf-8", { fatal: true }).decode(text);
}

// A link to the service. `fetch` and `webCrypto` are the page's or worker's
// own (globalThis.fetch, globalThis.crypto); `origin` is the service's.
//
//   const link = createServiceLink({ fetch, webCrypto: crypto });
//   await link.call("login_check")          // "true" or "false"
//
// call() resolves to the opened answer text, or rejects with
// ServiceUnreachable, NoAnswer or Refused.
export function createServiceLink({ fetch, webCrypto, origin = SERVICE_ORIGIN }) {
  let clientKey = null;   // a promise of {privateKey, pem}
  let serviceKey = null;  // a promise of {pem, key}

  async function fetchServiceKey() {
    let answer;
    try {
      answer = await fetch(`${origin}/share_key`, { cache: "no-store" });
    } catch {
      throw new ServiceUnreachable();
    }
    if (answer.status !== 200) throw new Refused("/share_key", answer.status);
    const pem = await answer.text();
    const spki = spkiFromPem(pem);
    if (spki === null) throw new Error("/share_key did not answer a public key");
    return { pem, key: await webCrypto.subtle.importKey("spki", spki, RSA_OAEP, false, ["encrypt"]) };
  }

  async function send(service, header, requestText) {
    const client = await clientKey;
    const sealed = await seal(webCrypto, service.key, requestText);
    const envelope = {
      key: byteObject(sealed.key), iv: byteObject(sealed.iv), message: byteObject(sealed.message),
      pub_key: client.pem,
    };
    let answer;
    try {
      answer = await fetch(`${origin}/js_request?${escapeQuery(JSON.stringify(envelope))}`, { cache: "no-store" });
    } catch {
      throw new NoAnswer(header);
    }
    if (answer.status !== 200) throw new Refused(header, answer.status);
    const bytes = new Uint8Array(await answer.arrayBuffer());
    return open(webCrypto.subtle, client.privateKey, parseAnswerEnvelope(bytes));
  }

  async function currentServiceKey() {
    serviceKey ??= fetchServiceKey();
    try {
      return await serviceKey;
    } catch (error) {
      serviceKey = null;
      throw error;
    }
  }

  return {
    // Makes the key pair and fetches the service key ahead of the first call.
    async prepare() {
      clientKey ??= newClientKey(webCrypto.subtle);
      await Promise.all([clientKey, currentServiceKey()]);
    },

    async call(header, body) {
      clientKey ??= newClientKey(webCrypto.subtle);
      const requestText = JSON.stringify(body === undefined ? { header } : { header, body });
      const used = await currentServiceKey();
      try {
        return await send(used, header, requestText);
      } catch (error) {
        if (!(error instanceof NoAnswer)) throw error;
        // No answer: either the service is gone, or it restarted with a new
        // key and could not open the request, or it refused the request.
        serviceKey = null;
        const fresh = await currentServiceKey();
        if (fresh.pem === used.pem) throw error;
        return send(fresh, header, requestText);
      }
    },
  };
}
