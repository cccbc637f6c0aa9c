// The background: the one part that talks to the service. It answers the
// popup and the options page (one handler per message type), keeps the
// toolbar icon up to date, signs out when the person is idle or the screen
// locks, and fills from the context menu and the keyboard shortcut. It runs
// as Chromium's service worker and as Firefox's background page; its key pair
// is made anew whenever it starts (lib/protocol.js) and it keeps no secret.

import { createClipboardKeeper } from "../lib/clipboard_keeper.js";
import { loginPatterns } from "../lib/login_patterns.js";
import { Message, Outcome } from "../lib/messages.js";
import { createServiceLink } from "../lib/protocol.js";
import { readSettings } from "../lib/settings.js";
import {
  api, closeClipboardKeeper, copyToClipboard, hasServiceAccess, isFirefox, openPopup,
} from "../platform/browser.js";
import { clearLoginCounts, showLoginCount, showState } from "./badge.js";
import { forgetChosenLogins } from "./chosen_logins.js";
import { copyLoginValue, fillLogin } from "./fill.js";
import { loginsForPatterns, loginsForTab, lookupTarget } from "./logins.js";
import { accountGrid, indexAccounts, signIn, signOut } from "./sign_in.js";
import { serviceState, syncStorageRoot } from "./status.js";

const link = createServiceLink({ fetch: (...args) => fetch(...args), webCrypto: crypto });
const keeper = isFirefox ? createClipboardKeeper(document) : null;
const copy = (text, ms) => copyToClipboard(text, ms, keeper);
const MENU_FILL = "gridkey-fill";
const COMMAND_FILL = "fill-login";
const MIN_IDLE_SECONDS = 15;

async function activeTabId() {
  const [tab] = await api.tabs.query({ active: true, lastFocusedWindow: true });
  return tab?.id ?? null;
}

// --- the toolbar icon ---------------------------------------------------------

const LAST_STATE = "lastState";
let badgeRun = Promise.resolve();

// Shows the state, and when signed in the number of logins for the page of
// `tabId` (the active tab when not given). Runs one at a time. `known` is the
// state and `count` the number of logins when the caller has them already.
function refreshBadge(tabId = null, known = null, count = null) {
  badgeRun = badgeRun.then(() => showCurrentState(tabId, known, count)).catch(() => {});
  return badgeRun;
}

async function showCurrentState(tabId, known, count) {
  const state = known ?? await serviceState(link);
  const { [LAST_STATE]: last } = await api.storage.session.get(LAST_STATE);
  await api.storage.session.set({ [LAST_STATE]: state });
  await showState(api, state);
  if (state !== Outcome.SIGNED_IN) {
    // Counts shown for tabs while signed in no longer hold.
    if (last === Outcome.SIGNED_IN) await clearLoginCounts(api, (await api.tabs.query({})).map((tab) => tab.id));
    return;
  }
  tabId ??= await activeTabId();
  if (tabId === null) return;
  if (count === null) {
    const tab = await api.tabs.get(tabId).catch(() => null);
    const patterns = tab?.url ? loginPatterns(tab.url) : null;
    const found = patterns ? await loginsForPatterns(link, patterns).catch(() => null) : null;
    if (!found) return;
    count = found.exact.length + found.other.length;
  }
  await showLoginCount(api, tabId, count);
}

// --- what the popup and the options page ask -------------------------------------

// The state, and with `withLogins` (the popup opening) the logins for the
// tab when signed in: the page is looked at while the service is asked.
async function stateFor({ tabId = null, withLogins = false }) {
  const target = withLogins && tabId !== null ? lookupTarget(api, tabId) : null;
  const [state, serviceAccess, settings] = await Promise.all([
    serviceState(link, { followSiteList: true }), hasServiceAccess(), readSettings(api.storage.local)]);
  const answer = { state, serviceAccess, settings };
  if (state === Outcome.SIGNED_IN && target !== null) answer.logins = await loginsForTab(api, link, tabId, await target);
  refreshBadge(tabId, state, loginCount(answer.logins));
  return answer;
}

// The number of logins in a loginsForTab answer; null when it holds none.
function loginCount(logins) {
  return logins?.outcome === "logins" ? logins.exact.length + logins.other.length : null;
}

async function loginsAndBadge({ tabId }) {
  const logins = await loginsForTab(api, link, tabId);
  const count = loginCount(logins);
  if (count !== null) refreshBadge(tabId, Outcome.SIGNED_IN, count);
  return logins;
}

async function afterChange(answer, tabId = null) {
  refreshBadge(tabId);
  return answer;
}

const handlers = {
  [Message.GET_STATE]: stateFor,
  [Message.GET_ACCOUNTS]: () => indexAccounts(link),
  [Message.GET_GRID]: ({ account }) => accountGrid(link, crypto, account),
  [Message.SIGN_IN]: async (message) => afterChange(await signIn(link, message), message.tabId),
  [Message.SIGN_OUT]: async ({ tabId }) => {
    await forgetChosenLogins(api);
    return afterChange(await signOut(link), tabId);
  },
  [Message.SYNC]: async () => afterChange(await syncStorageRoot(link)),
  [Message.GET_LOGINS]: loginsAndBadge,
  [Message.FILL]: (message) => fillLogin(api, link, message),
  [Message.COPY]: (message) => copyLoginValue(link, message, copy),
  [Message.CLIPBOARD_SETTLED]: async () => {
    await closeClipboardKeeper();
    return {};
  },
};

// Only the extension's own pages may ask: never a content script, which
// runs inside a page.
function fromExtensionPage(sender) {
  return sender.id === api.runtime.id && typeof sender.url === "string" && sender.url.startsWith(api.runtime.getURL(""));
}

api.runtime.onMessage.addListener((message, sender, reply) => {
  const handler = fromExtensionPage(sender) ? handlers[message?.type] : undefined;
  if (!handler) return false;
  Promise.resolve(handler(message)).then(reply, (error) => reply({ outcome: Outcome.FAILED, error: String(error) }));
  return true;
});

// --- fill without opening the popup: the context menu and the shortcut ----------

// Fills the login chosen in this tab for the second step of a two-step form,
// or the one login of the page's host; otherwise (several logins, or a fill
// that needs a confirmation) the popup opens for the person to choose.
async function fillWithoutChoosing(tabId) {
  const logins = await loginsForTab(api, link, tabId);
  if (logins.outcome !== "logins") return openPopup();
  const only = logins.exact.length === 1 && logins.other.length === 0 ? logins.exact[0].uid : null;
  const uid = logins.chosen ?? only;
  if (uid === null || logins.crossOrigin || logins.insecure) return openPopup();
  const result = await fillLogin(api, link, { tabId, uid, origin: logins.origin });
  if (result.outcome !== Outcome.FILLED) await openPopup();
  return result;
}

async function createMenus() {
  await api.contextMenus.removeAll();
  api.contextMenus.create({ id: MENU_FILL, title: "Fill login with gridkey", contexts: ["editable"] });
}

api.contextMenus.onClicked.addListener((info, tab) => {
  if (info.menuItemId === MENU_FILL && tab?.id !== undefined) fillWithoutChoosing(tab.id);
});

api.commands.onCommand.addListener((command, tab) => {
  if (command !== COMMAND_FILL) return;
  (tab?.id !== undefined ? Promise.resolve(tab.id) : activeTabId()).then((tabId) => tabId !== null && fillWithoutChoosing(tabId));
});

// --- idle sign-out ------------------------------------------------------------------

async function applyIdleTime() {
  const { idleMinutes } = await readSettings(api.storage.local);
  api.idle.setDetectionInterval(Math.max(MIN_IDLE_SECONDS, idleMinutes * 60));
}

// "idle" after the chosen time without input; "locked" when the screen locks.
api.idle.onStateChanged.addListener(async (state) => {
  if (state !== "idle" && state !== "locked") return;
  if ((await serviceState(link)) === Outcome.SIGNED_IN) {
    await signOut(link);
    await forgetChosenLogins(api);
  }
  refreshBadge();
});

api.storage.onChanged.addListener((changes, area) => {
  if (area === "local" && "idleMinutes" in changes) applyIdleTime();
});

// --- tabs and permissions --------------------------------------------------------

api.tabs.onActivated.addListener(({ tabId }) => refreshBadge(tabId));
api.tabs.onUpdated.addListener((tabId, change, tab) => {
  if (tab.active && (change.url !== undefined || change.status === "complete")) refreshBadge(tabId);
});
api.tabs.onRemoved.addListener((tabId) => forgetChosenLogins(api, tabId));
api.windows.onFocusChanged.addListener(() => refreshBadge());
api.permissions.onAdded.addListener(() => refreshBadge());
api.permissions.onRemoved.addListener(() => refreshBadge());

api.runtime.onInstalled.addListener(createMenus);
api.runtime.onStartup.addListener(createMenus);
applyIdleTime();
// The key pair and the service key, made and fetched now rather than on the
// first request: a popup opening while the background starts waits less.
link.prepare().catch(() => {});
refreshBadge();
