// The login a person chose in a tab, kept for a few minutes so that the
// second step of a two-step sign-in (user name first, password on the next
// page) is filled with it. Only the login's uid and origin are kept, in
// storage.session (memory only, never on disk).

const KEY = "chosenLogins";
export const CHOSEN_LOGIN_LIFETIME_MS = 5 * 60 * 1000;

async function read(api) {
  return (await api.storage.session.get(KEY))[KEY] ?? {};
}

export async function rememberChosenLogin(api, tabId, uid, origin, now = Date.now()) {
  const chosen = await read(api);
  chosen[tabId] = { uid, origin, until: now + CHOSEN_LOGIN_LIFETIME_MS };
  await api.storage.session.set({ [KEY]: chosen });
}

// The uid chosen in this tab for this origin, while it lasts; else null.
export async function chosenLogin(api, tabId, origin, now = Date.now()) {
  const entry = (await read(api))[tabId];
  return entry && entry.origin === origin && entry.until > now ? entry.uid : null;
}

export async function forgetChosenLogins(api, tabId = null) {
  if (tabId === null) {
    await api.storage.session.remove(KEY);
    return;
  }
  const chosen = await read(api);
  if (tabId in chosen) {
    delete chosen[tabId];
    await api.storage.session.set({ [KEY]: chosen });
  }
}
