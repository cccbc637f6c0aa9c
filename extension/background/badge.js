// The toolbar icon and badge: service not running ("!"), no storage root
// ("?"), signed out (grey icon) and signed in (coloured icon, and the number
// of logins for the page of the tab).

import { Outcome } from "../lib/messages.js";

const ICON_SIZES = [16, 32, 48, 128];

function iconPaths(signedIn) {
  const name = signedIn ? "gridkey" : "gridkey-off";
  return Object.fromEntries(ICON_SIZES.map((size) => [size, `/icons/${name}-${size}.png`]));
}

const LOOK = {
  [Outcome.SERVICE_DOWN]: { text: "!", colour: "#b3261e", title: "gridkey: the gridkey service is not running" },
  [Outcome.NO_ROOT]: { text: "?", colour: "#9a6700", title: "gridkey: no storage root is in place" },
  [Outcome.SIGNED_OUT]: { text: "", colour: "#5f6368", title: "gridkey: signed out" },
  [Outcome.SIGNED_IN]: { text: "", colour: "#1e6b3a", title: "gridkey: signed in" },
};

// Shows `state` on the icon; with a tabId and a count (signed in), the badge
// of that tab shows the number of logins for its page.
export async function showState(api, state, { tabId = null, count = null } = {}) {
  const look = LOOK[state] ?? LOOK[Outcome.SERVICE_DOWN];
  const signedIn = state === Outcome.SIGNED_IN;
  const where = tabId === null ? {} : { tabId };
  let text = look.text;
  let title = look.title;
  if (signedIn && count !== null) {
    text = count > 0 ? String(Math.min(count, 999)) : "";
    title = `gridkey: signed in, ${count} login${count === 1 ? "" : "s"} for this page`;
  }
  await Promise.all([
    api.action.setIcon({ ...where, path: iconPaths(signedIn) }),
    api.action.setBadgeBackgroundColor({ ...where, color: look.colour }),
    api.action.setBadgeText({ ...where, text }),
    api.action.setTitle({ ...where, title }),
  ]).catch(() => {});  // the tab may have closed meanwhile
}
