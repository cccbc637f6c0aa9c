// The extension's side of the gridkey protocol, with WebCrypto only.
//
// A call fetches the service key from /share_key (once per page), seals the
// request object {"header", "body"} under a fresh AES-256 key (AES-CBC with
// PKCS#7 padding) that is itself sealed for the service key (RSA-OAEP,
// SHA-256), sends the envelope {key, iv, message, pub_key} as the query string
// of GET /js_request with '"' and ' ' written as %22 and %20, and opens the
// answer with this page's own RSA key.
//
// The browser tests drive it through DevTools:
//   await gridkey.call("login_check")    // {status: 200, text: "false"}
"use strict";

const SERVICE = "http://127.0.0.1:7705";
const RSA_OAEP = { name: "RSA-OAEP", hash: "SHA-256" };

function toBase64(bytes) {
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

function fromBase64(text) {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

function pemFromSpki(der) {
  const lines = toBase64(new Uint8Array(der)).match(/.{1,64}/g).join("\n");
  return `-----BEGIN PUBLIC KEY-----\n${lines}\n-----END PUBLIC KEY-----\n`;
}

function spkiFromPem(pem) {
  const match = /^-----BEGIN PUBLIC KEY-----\r?\n([A-Za-z0-9+/=\r\n]+)-----END PUBLIC KEY-----\r?\n$/.exec(pem);
  if (!match) throw new Error("/share_key did not answer a PUBLIC KEY text");
  return fromBase64(match[1].replace(/\r?\n/g, ""));
}

// Byte strings travel in requests as {"0": b0, "1": b1, ...}.
function byteObject(bytes) {
  const object = {};
  bytes.forEach((b, i) => { object[i] = b; });
  return object;
}

// The service decodes only these two escapes; fetch leaves {, }, [, ], :, ,
// and \ as they are.
function escapeQuery(text) {
  return text.replaceAll('"', "%22").replaceAll(" ", "%20");
}

async function newClientKey() {
  const pair = await crypto.subtle.generateKey(
    { ...RSA_OAEP, modulusLength: 2048, publicExponent: new Uint8Array([1, 0, 1]) }, true, ["encrypt", "decrypt"]);
  return { privateKey: pair.privateKey, pem: pemFromSpki(await crypto.subtle.exportKey("spki", pair.publicKey)) };
}

async function fetchServiceKey() {
  const answer = await fetch(`${SERVICE}/share_key`);
  if (answer.status !== 200) throw new Error(`/share_key answered ${answer.status}`);
  return crypto.subtle.importKey("spki", spkiFromPem(await answer.text()), RSA_OAEP, false, ["encrypt"]);
}

async function seal(serviceKey, text) {
  const aesKey = await crypto.subtle.generateKey({ name: "AES-CBC", length: 256 }, true, ["encrypt"]);
  const iv = crypto.getRandomValues(new Uint8Array(16));
  const key = await crypto.subtle.encrypt(RSA_OAEP, serviceKey, await crypto.subtle.exportKey("raw", aesKey));
  const message = await crypto.subtle.encrypt({ name: "AES-CBC", iv }, aesKey, new TextEncoder().encode(text));
  return { key: new Uint8Array(key), iv, message: new Uint8Array(message) };
}

// Answers come as {"iv": [...], "key": [...], "message": [...]}.
async function open(privateKey, envelope) {
  const rawKey = await crypto.subtle.decrypt(RSA_OAEP, privateKey, Uint8Array.from(envelope.key));
  if (rawKey.byteLength !== 32) throw new Error(`answer sealed with a ${rawKey.byteLength}-byte key`);
  if (envelope.iv.length !== 16) throw new Error(`answer with a ${envelope.iv.length}-byte iv`);
  const aesKey = await crypto.subtle.importKey("raw", rawKey, { name: "AES-CBC" }, false, ["decrypt"]);
  const text = await crypto.subtle.decrypt(
    { name: "AES-CBC", iv: Uint8Array.from(envelope.iv) }, aesKey, Uint8Array.from(envelope.message));
  return new TextDecoder("utf-8", { fatal: true }).decode(text);
}

const gridkey = {
  clientKey: null,
  serviceKey: null,

  // {status: 200, text: the opened answer}; {status: 403, text: ""} when the
  // service refuses the caller; {status: null, text: null} when it closes the
  // connection without an answer.
  async call(header, body) {
    this.clientKey ??= await newClientKey();
    this.serviceKey ??= await fetchServiceKey();
    const request = body === undefined ? { header } : { header, body };
    const sealed = await seal(this.serviceKey, JSON.stringify(request));
    const envelope = {
      key: byteObject(sealed.key), iv: byteObject(sealed.iv), message: byteObject(sealed.message),
      pub_key: this.clientKey.pem,
    };
    let answer;
    try {
      answer = await fetch(`${SERVICE}/js_request?${escapeQuery(JSON.stringify(envelope))}`);
    } catch (error) {
      return { status: null, text: null };
    }
    if (answer.status !== 200) return { status: answer.status, text: await answer.text() };
    return { status: 200, text: await open(this.clientKey.privateKey, await answer.json()) };
  },

  // A plain fetch from this page, so a test can see the headers it carries.
  async fetchStatus(url) {
    try {
      return (await fetch(url)).status;
    } catch (error) {
      return String(error);
    }
  },
};
