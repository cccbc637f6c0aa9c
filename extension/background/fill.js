// Filling a login into a tab, and copying one of its values. The password is
// derived by the service for this one fill or copy and dropped after it.
//
// A password goes only into frames whose origin is the one the login was
// found for: the frames are surveyed again right before the fill, the message
// is aimed at the document that survey found, and the content script checks
// its origin once more before it writes. A sandboxed frame (origin "null")
// never gets anything. A login found for a frame of another origin than the
// page, or for a plain-http page, is filled only after the person confirms.

import { loginPatterns } from "../lib/login_patterns.js";
import { Message, Outcome } from "../lib/messages.js";
import { frameTarget } from "../platform/browser.js";
import { rememberChosenLogin } from "./chosen_logins.js";
import { fillTargets, surveyFrames } from "./frames.js";
import { outcomeOfError } from "./status.js";

export const CLIPBOARD_CLEAR_MS = 30 * 1000;

// {username, password} of one login (the user name, else the email, else the
// phone number), derived afresh; or {outcome} when there is none to give:
// UNKNOWN_LOGIN for an unknown uid, else what the failed call amounts to.
async function loginValues(link, uid) {
  try {
    const answer = await link.call("password_gen", uid);
    if (answer === "fail") return { outcome: Outcome.UNKNOWN_LOGIN };
    const login = JSON.parse(answer);
    const username = [login.username, login.email, login.phone].find((v) => typeof v === "string" && v !== "") ?? "";
    return { username, password: typeof login.password === "string" ? login.password : "" };
  } catch (error) {
    return { outcome: outcomeOfError(error) };
  }
}

// Why this fill needs the person's confirmation: "cross-origin" when the
// login's origin is not the page's, "insecure" for plain http off loopback.
export function confirmationsNeeded(frames, origin) {
  const top = frames.find((f) => f.frameId === 0);
  const reasons = [];
  if (!top || top.origin !== origin) reasons.push("cross-origin");
  if (loginPatterns(origin)?.insecure) reasons.push("insecure");
  return reasons;
}

// {outcome: FILLED, username, password} (how many fields were filled), or
// {outcome: CONFIRM, reasons}, NO_FIELDS, NO_ACCESS, UNKNOWN_LOGIN, ...
export async function fillLogin(api, link, { tabId, uid, origin, confirmed = false }) {
  let frames;
  try {
    frames = await surveyFrames(api, tabId);
  } catch {
    return { outcome: Outcome.NO_ACCESS };
  }
  const targets = fillTargets(frames, origin);
  if (targets.length === 0) return { outcome: Outcome.NO_FIELDS };
  const reasons = confirmationsNeeded(frames, origin);
  if (reasons.length > 0 && !confirmed) return { outcome: Outcome.CONFIRM, reasons, origin };

  let values = await loginValues(link, uid);
  if (values.outcome) return values;
  const filled = { username: 0, password: 0 };
  for (const frame of targets) {
    const order = { type: Message.CONTENT_FILL, origin, username: values.username, password: values.password };
    const done = await api.tabs.sendMessage(tabId, order, frameTarget(frame)).catch(() => null);
    filled.username += done?.username ?? 0;
    filled.password += done?.password ?? 0;
  }
  values = null;
  if (filled.username + filled.password === 0) return { outcome: Outcome.NO_FIELDS };
  // A user name without a password field: the first step of a two-step form.
  if (filled.password === 0) await rememberChosenLogin(api, tabId, uid, origin);
  return { outcome: Outcome.FILLED, ...filled };
}

// Copies a login's user name or password; the clipboard is cleared after 30
// seconds if it still holds it. `copy(text, ms)` is the platform's.
export async function copyLoginValue(link, { uid, field }, copy) {
  let values = await loginValues(link, uid);
  if (values.outcome) return values;
  const text = field === "password" ? values.password : values.username;
  values = null;
  return { outcome: (await copy(text, CLIPBOARD_CLEAR_MS)) ? Outcome.COPIED : Outcome.FAILED };
}
