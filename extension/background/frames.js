// What the frames of a tab hold, as the content script reports it. The
// content script is put into the page only now, on the person's action
// (opening the popup, the shortcut, the context menu), never when a page
// loads.

export const CONTENT_SCRIPT = "content/content.js";

// [{frameId, documentId, origin, url, username, password}] for every frame the
// extension may enter; `username`/`password` tell whether the frame has a
// field of that kind. Rejects when the browser lets the extension into no
// frame of the tab.
export async function surveyFrames(api, tabId) {
  const results = await api.scripting.executeScript({ target: { tabId, allFrames: true }, files: [CONTENT_SCRIPT] });
  return results.filter((r) => r && r.result && typeof r.result.origin === "string").map((r) => ({
    frameId: r.frameId,
    documentId: r.documentId,
    origin: r.result.origin,
    url: r.result.url,
    username: r.result.username === true,
    password: r.result.password === true,
  }));
}

export function hasFields(frame) {
  return frame.username || frame.password;
}

// The frame whose url the logins are looked up for: the top frame when it
// holds a login form (or when no frame does), else a frame of the top's
// origin that holds one, else a frame of another origin that holds one.
// A sandboxed frame (origin "null") is never chosen.
export function lookupFrame(frames) {
  const top = frames.find((f) => f.frameId === 0);
  const usable = frames.filter((f) => f.origin !== "null" && hasFields(f));
  if (top && (hasFields(top) || usable.length === 0)) return top;
  return usable.find((f) => top && f.origin === top.origin) ?? usable[0] ?? null;
}

// The frames a login found for `origin` may be filled into.
export function fillTargets(frames, origin) {
  return frames.filter((f) => f.origin === origin && origin !== "null" && hasFields(f));
}
