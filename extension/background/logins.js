// The logins for a tab: the frame that holds the login form gives the url,
// the url gives the patterns (lib/login_patterns.js), the service finds the
// logins. First those of the exact host, then, apart, the other logins on its
// registrable domain.

import { loginPatterns } from "../lib/login_patterns.js";
import { Outcome } from "../lib/messages.js";
import { chosenLogin } from "./chosen_logins.js";
import { hasFields, lookupFrame, surveyFrames } from "./frames.js";
import { outcomeOfError } from "./status.js";

// [{uid, username, email, phone}] of the logins whose url matches `pattern`.
export async function findLogins(link, pattern) {
  const answer = await link.call("find_login", pattern);
  if (answer === "no_sites") return [];
  const found = JSON.parse(answer);
  return Array.isArray(found) ? found.filter((entry) => entry && typeof entry.uid === "string") : [];
}

// {exact, other} for the patterns of one url.
export async function loginsForPatterns(link, patterns) {
  const exact = await findLogins(link, patterns.exact);
  if (patterns.wide === null) return { exact, other: [] };
  const seen = new Set(exact.map((login) => login.uid));
  const other = (await findLogins(link, patterns.wide)).filter((login) => !seen.has(login.uid));
  return { exact, other };
}

// The frame to look logins up for: the one with the login form, when the
// extension may enter the page; else the tab's own url (no fill possible).
export async function lookupTarget(api, tabId) {
  try {
    const frames = await surveyFrames(api, tabId);
    const frame = lookupFrame(frames);
    if (frame) {
      const top = frames.find((f) => f.frameId === 0);
      return { url: frame.url, formFound: hasFields(frame), crossOrigin: !!top && frame.origin !== top.origin };
    }
  } catch {
    // No access to the page (a browser page, or no permission yet).
  }
  const tab = await api.tabs.get(tabId).catch(() => null);
  return tab?.url ? { url: tab.url, formFound: false, crossOrigin: false, noAccess: true } : null;
}

// {outcome: "logins", origin, host, domain, insecure, crossOrigin, formFound,
//  noAccess, chosen, exact, other}, or {outcome} when there is nothing to show.
// `target` is lookupTarget's answer when the caller already asked for it.
export async function loginsForTab(api, link, tabId, target = undefined) {
  target ??= await lookupTarget(api, tabId);
  const patterns = target && loginPatterns(target.url);
  if (!patterns) return { outcome: target ? Outcome.NOT_A_WEB_PAGE : Outcome.NO_ACCESS };
  let found;
  try {
    found = await loginsForPatterns(link, patterns);
  } catch (error) {
    return { outcome: outcomeOfError(error) };
  }
  return {
    outcome: "logins",
    origin: patterns.origin,
    host: patterns.host,
    domain: patterns.domain,
    insecure: patterns.insecure,
    crossOrigin: target.crossOrigin,
    formFound: target.formFound,
    noAccess: target.noAccess === true,
    chosen: await chosenLogin(api, tabId, patterns.origin),
    ...found,
  };
}
