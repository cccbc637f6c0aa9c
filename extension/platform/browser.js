// Everything that differs between Chromium and Firefox, in one place: the
// API namespace, the clipboard (Chromium's service worker has no document, so
// an offscreen document keeps it; Firefox's background page has one), how a
// message is aimed at one document of a frame, and the permission that
// Firefox lets the person revoke. The rest of the extension calls this module
// and never asks which browser it runs in.

import { Message } from "../lib/messages.js";

export const api = globalThis.browser ?? globalThis.chrome;

export const isFirefox = api.runtime.getURL("").startsWith("moz-extension:");

// The service's address. Firefox lets the person grant or revoke it; without
// it requests still reach the service, which accepts an extension's Origin.
export const SERVICE_ACCESS = { origins: ["http://127.0.0.1/*"] };

export function hasServiceAccess() {
  return api.permissions.contains(SERVICE_ACCESS);
}

// Must run inside the handler of the person's click.
export function requestServiceAccess() {
  return api.permissions.request(SERVICE_ACCESS);
}

// How tabs.sendMessage reaches the document that a survey found in a frame
// and no later one: Chromium names documents, Firefox only frames (there the
// content script checks its origin again before it fills).
export function frameTarget(frame) {
  return frame.documentId && !isFirefox ? { frameId: frame.frameId, documentId: frame.documentId }
    : { frameId: frame.frameId };
}

const OFFSCREEN_URL = "offscreen/clipboard.html";

async function ensureOffscreenKeeper() {
  const contexts = await api.runtime.getContexts({ contextTypes: ["OFFSCREEN_DOCUMENT"] });
  if (contexts.length > 0) return;
  try {
    await api.offscreen.createDocument({
      url: OFFSCREEN_URL, reasons: ["CLIPBOARD"],
      justification: "Copies a login's user name or password and clears it again after 30 seconds.",
    });
  } catch (error) {
    // Two copies at once: the other one made it.
    if (!/single offscreen/i.test(String(error))) throw error;
  }
}

// Puts `text` on the clipboard and clears it after `clearAfterMs` if it still
// holds that text. `keeper` is the Firefox background page's own keeper
// (lib/clipboard_keeper.js); Chromium's lives in an offscreen document.
export async function copyToClipboard(text, clearAfterMs, keeper) {
  if (isFirefox) return keeper.copy(text, clearAfterMs);
  await ensureOffscreenKeeper();
  const answer = await api.runtime.sendMessage({ type: Message.CLIPBOARD_COPY, text, clearAfterMs });
  return answer?.copied === true;
}

export async function closeClipboardKeeper() {
  if (!isFirefox && (await api.runtime.getContexts({ contextTypes: ["OFFSCREEN_DOCUMENT"] })).length > 0) {
    await api.offscreen.closeDocument();
  }
}

// Opens the toolbar popup, where the browser allows it (after a shortcut or a
// menu click); false when it cannot.
export async function openPopup() {
  try {
    await api.action.openPopup();
    return true;
  } catch {
    return false;
  }
}
