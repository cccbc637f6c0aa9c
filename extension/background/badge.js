// The toolbar icon and badge: service not running ("!"), no storage root
// ("?"), signed out (grey icon) and signed in (coloured icon, and on each
// tab's badge the number of logins for its page).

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

// Shows `state` on the icon of every tab.
export async function showState(api, state) {
  const look = LOOK[state] ?? LOOK[Outcome.SERVICE_DOWN];
  await Promise.all([
    api.action.setIcon({ path: iconPaths(state === Outcome.SIGNED_IN) }),
    api.action.setBadgeBackgroundColor({ color: look.colour }),
    api.action.setBadgeText({ text: look.text }),
    api.action.setTitle({ title: look.title }),
  ]);
}

// Signed in: the number of logins for the page of one tab, on its badge.
export async function showLoginCount(api, tabId, count) {
  await api.action.setBadgeText({ tabId, text: count > 0 ? String(Math.min(count, 999)) : "" }).catch(() => {});
}

// Takes the tabs' own counts away, so that they show the state again.
export async function clearLoginCounts(api, tabIds) {
  await Promise.all(tabIds.map((tabId) => api.action.setBadgeText({ tabId, text: null }).catch(() => {})));
}
