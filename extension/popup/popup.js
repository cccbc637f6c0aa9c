// The popup: shows the state the background reports and sends the person's
// choices back. It holds nothing but what is on screen. Opened as a page
// with ?tab=ID (a pinned popup, or a test), it acts for that tab (early.js
// reads it).

import { Message, Outcome } from "../lib/messages.js";
import { readSettings, saveSettings } from "../lib/settings.js";
import { api, requestServiceAccess } from "../platform/browser.js";
import { accountField, offerAccounts } from "./account_choice.js";
import { ask } from "./ask.js";
import { showGrid } from "./grid_view.js";
import { showLogins } from "./logins_view.js";
import { confirmationSentence, sentenceFor, syncSentence } from "./sentences.js";

const $ = (id) => document.getElementById(id);
const SECTIONS = ["checking", "service-down", "no-root", "signed-out", "signed-in"];
const STATE_LINES = {
  [Outcome.SERVICE_DOWN]: "service not running",
  [Outcome.NO_ROOT]: "no store",
  [Outcome.SIGNED_OUT]: "signed out",
  [Outcome.SIGNED_IN]: "signed in",
};
const openedAsPage = new URLSearchParams(location.search).has("tab");

// What this popup works on; nothing here outlives the popup.
const view = {
  tabId: null,
  settings: null,
  accounts: null,      // the accounts the store's index names, while signed out
  grid: null,          // the shown grid (grid_view.js), while signed out
  gridAccount: null,   // the account whose grid is shown
  logins: null,        // the last GET_LOGINS answer, while signed in
  pendingFill: null,   // {login} waiting for a confirmation
};

function say(text, { problem = false } = {}) {
  $("message").textContent = text;
  $("message").classList.toggle("problem", problem);
}

function showSection(name, state = null) {
  for (const id of SECTIONS) $(id).hidden = id !== name;
  $("state-line").textContent = STATE_LINES[state] ?? "";
}

async function targetTabId() {
  const asked = Number(new URLSearchParams(location.search).get("tab"));
  if (Number.isInteger(asked) && asked > 0) return asked;
  const [tab] = await api.tabs.query({ active: true, currentWindow: true });
  return tab?.id ?? null;
}

// --- states -------------------------------------------------------------------------

// Shows the state; `early` is the answer that early.js asked for as the popup
// started, else it is asked now.
async function refresh(early = null) {
  const answer = early ?? await ask(Message.GET_STATE, { tabId: view.tabId, withLogins: true });
  view.settings = answer.settings ?? await readSettings(api.storage.local);
  $("access-notice").hidden = answer.serviceAccess !== false;
  await showState(answer.state, answer.logins);
}

// `logins`: a GET_LOGINS answer the state came with, if any.
async function showState(state, logins = null) {
  if (state === Outcome.SIGNED_IN) return showSignedIn(logins);
  if (state === Outcome.SIGNED_OUT) return showSignedOut();
  showSection(state === Outcome.NO_ROOT ? "no-root" : "service-down", state);
  return undefined;
}

// An answer that may mean the state changed under us (the service stopped,
// restarted signed out, or signed out on its own) sends the popup back to the
// state the service reports. Returns true when it showed another state.
async function followOutcome(outcome) {
  if (outcome !== Outcome.SERVICE_DOWN && outcome !== Outcome.NO_ANSWER && outcome !== Outcome.SIGNED_OUT) return false;
  const { state } = await ask(Message.GET_STATE, { tabId: view.tabId });
  // The same state as shown: only this request was refused.
  if ($("state-line").textContent === (STATE_LINES[state] ?? "")) return false;
  await showState(state);
  if (outcome !== Outcome.SIGNED_OUT) say(sentenceFor(outcome), { problem: true });
  return true;
}

// --- signed out: account, folder, grid ----------------------------------------------

async function showSignedOut() {
  showSection("signed-out", Outcome.SIGNED_OUT);
  view.logins = null;
  const { accounts } = await ask(Message.GET_ACCOUNTS);
  view.accounts = accounts ?? [];
  offerAccounts(view.accounts, view.settings.account);
  showFolders();
  await loadGrid();
}

function showFolders() {
  const listed = view.accounts?.find((a) => a.id === accountField().value)?.folders ?? [];
  const folders = [...new Set([...listed, ...view.settings.folders])];
  const select = $("folder-select");
  select.replaceChildren(...folders.map((folder) => new Option(folder, folder)));
  select.hidden = folders.length < 2;
  $("folder-label").hidden = folders.length < 2;
}

function updatePickCount(count) {
  $("picked-count").textContent = count === 0 ? "" : `${count} cell${count === 1 ? "" : "s"} picked.`;
  $("sign-in").disabled = count === 0;
}

async function loadGrid() {
  const account = accountField().value.trim();
  view.grid?.release();
  view.grid = null;
  view.gridAccount = account;
  updatePickCount(0);
  $("grid").replaceChildren();
  if (account === "") {
    say("Type your account ID.");
    return;
  }
  say("Loading the grid…");
  performance.mark("grid-asked");
  const answer = await ask(Message.GET_GRID, { account });
  if (view.gridAccount !== account) return;  // the person chose another account meanwhile
  if (answer.outcome !== "grid") {
    if (!(await followOutcome(answer.outcome))) say(sentenceFor(answer.outcome), { problem: true });
    return;
  }
  view.grid = await showGrid($("grid"), answer, { onChange: updatePickCount });
  performance.mark("grid-shown");
  say("");
}

async function signIn() {
  if (!view.grid) return;
  const account = view.gridAccount;
  const picks = view.grid.picks();
  const folder = $("folder-select").value || view.settings.folders[0];
  view.grid.setDisabled(true);
  $("sign-in").disabled = true;
  $("signed-out").setAttribute("aria-busy", "true");
  const started = performance.now();
  const ticker = setInterval(() => say(`Signing in… ${((performance.now() - started) / 1000).toFixed(1)} s`), 100);
  say("Signing in…");
  let answer;
  try {
    answer = await ask(Message.SIGN_IN, { account, folder, picks, tabId: view.tabId });
  } finally {
    clearInterval(ticker);
    $("signed-out").removeAttribute("aria-busy");
  }
  if (answer.outcome === Outcome.SIGNED_IN) {
    view.settings = await saveSettings(api.storage.local, { account });
    say("");
    view.grid.release();
    view.grid = null;
    await showSignedIn();
    return;
  }
  view.grid.setDisabled(false);
  if (answer.outcome === Outcome.INCORRECT) view.grid.clear();
  else $("sign-in").disabled = false;
  if (answer.outcome === Outcome.NO_ANSWER) {
    // The service refuses some sets of cells outright (too few pieces to derive from).
    say("The gridkey service could not sign in with these cells. Pick again.", { problem: true });
    return;
  }
  if (!(await followOutcome(answer.outcome))) say(sentenceFor(answer.outcome), { problem: true });
}

// --- signed in: the logins of the page -------------------------------------------

async function showSignedIn(logins = null) {
  showSection("signed-in", Outcome.SIGNED_IN);
  $("confirm").hidden = true;
  const answer = logins ?? await ask(Message.GET_LOGINS, { tabId: view.tabId });
  if (answer.outcome !== "logins") {
    if (!(await followOutcome(answer.outcome))) {
      $("logins-heading").textContent = "Logins";
      for (const id of ["exact-logins", "other-logins"]) $(id).replaceChildren();
      $("other-heading").hidden = $("other-logins").hidden = true;
      $("page-notice").hidden = true;
      say(sentenceFor(answer.outcome), { problem: answer.outcome !== Outcome.NOT_A_WEB_PAGE });
    }
    return;
  }
  view.logins = answer;
  // The host as the browser's address bar has it in ASCII: a Unicode form
  // could pass one site off as another.
  $("logins-heading").textContent = `Logins for ${answer.host}`;
  const actions = { chosen: answer.chosen, onFill: fill, onCopy: copy };
  showLogins($("exact-logins"), answer.exact, { ...actions, emptyText: "No login is stored for this site." });
  const others = answer.other.length > 0;
  $("other-heading").hidden = $("other-logins").hidden = !others;
  $("other-heading").textContent = `Other logins on ${answer.domain}`;
  showLogins($("other-logins"), answer.other, actions);
  const notices = [];
  if (answer.noAccess) notices.push(sentenceFor(Outcome.NO_ACCESS));
  else if (!answer.formFound) notices.push("No login form on this page: you can still copy.");
  if (answer.insecure) notices.push("This page is not encrypted (http).");
  $("page-notice").textContent = notices.join(" ");
  $("page-notice").hidden = notices.length === 0;
  performance.mark("logins-listed");
}

async function fill(login, confirmed = false) {
  $("confirm").hidden = true;
  view.pendingFill = null;
  performance.mark("fill-asked");
  const answer = await ask(Message.FILL, { tabId: view.tabId, uid: login.uid, origin: view.logins.origin, confirmed });
  performance.mark("fill-answered");
  if (answer.outcome === Outcome.CONFIRM) {
    view.pendingFill = login;
    $("confirm-text").textContent = confirmationSentence(answer.reasons, answer.origin);
    $("confirm").hidden = false;
    $("confirm-fill").focus();
    say("");
    return;
  }
  if (answer.outcome === Outcome.FILLED) {
    const what = answer.password > 0 ? "Filled." : "Filled the user name; the password follows on the next step.";
    say(what);
    if (!openedAsPage) window.close();
    return;
  }
  if (!(await followOutcome(answer.outcome))) say(sentenceFor(answer.outcome), { problem: true });
}

async function copy(login, field) {
  const answer = await ask(Message.COPY, { uid: login.uid, field });
  if (answer.outcome === Outcome.COPIED) {
    say(`Copied the ${field === "password" ? "password" : "user name"}. The clipboard is cleared in 30 seconds.`);
    return;
  }
  if (!(await followOutcome(answer.outcome))) say(sentenceFor(answer.outcome), { problem: true });
}

async function signOut() {
  const answer = await ask(Message.SIGN_OUT, { tabId: view.tabId });
  if (!(await followOutcome(answer.outcome))) say(sentenceFor(answer.outcome), { problem: true });
}

// --- wiring ----------------------------------------------------------------------------

$("retry").addEventListener("click", () => {
  say("");
  refresh();
});
$("sync").addEventListener("click", async () => {
  say("Syncing…");
  const answer = await ask(Message.SYNC);
  say(syncSentence(answer), { problem: !answer.found });
  if (answer.found || answer.outcome === Outcome.SERVICE_DOWN) await refresh();
});
$("account-select").addEventListener("change", () => {
  showFolders();
  loadGrid();
});
$("account-input").addEventListener("change", () => {
  showFolders();
  loadGrid();
});
$("clear").addEventListener("click", () => view.grid?.clear());
$("sign-in").addEventListener("click", signIn);
$("sign-out").addEventListener("click", signOut);
$("confirm-fill").addEventListener("click", () => view.pendingFill && fill(view.pendingFill, true));
$("confirm-cancel").addEventListener("click", () => {
  $("confirm").hidden = true;
  view.pendingFill = null;
  say("Nothing was filled.");
});
$("allow-access").addEventListener("click", async () => {
  if (await requestServiceAccess()) await refresh();
});

performance.mark("popup-ready");
if (globalThis.earlyState) {
  const { tabId, answer } = await globalThis.earlyState;
  view.tabId = tabId;
  await refresh(answer);
} else {
  performance.mark("state-asked");
  view.tabId = await targetTabId();
  await refresh();
}
