// The options page: sync (and what it found), the account and its folder
// profiles, the idle time before signing out, and what the browser lets
// gridkey reach. Choices are saved as soon as they change.

import { Message, Outcome } from "../lib/messages.js";
import { readSettings, saveSettings } from "../lib/settings.js";
import { api, hasServiceAccess, requestServiceAccess } from "../platform/browser.js";
import { accountField, offerAccounts } from "../popup/account_choice.js";
import { ask } from "../popup/ask.js";
import { sentenceFor, syncSentence } from "../popup/sentences.js";

const $ = (id) => document.getElementById(id);
const EVERY_SITE = { origins: ["<all_urls>"] };

function storeSentence(state) {
  if (state === Outcome.SERVICE_DOWN) return `${sentenceFor(state)} Start it with gridkey-service; its icon then shows in the tray.`;
  if (state === Outcome.NO_ROOT) return "No store is in place yet.";
  return state === Outcome.SIGNED_IN ? "The store is in place; you are signed in." : "The store is in place.";
}

async function showAccounts(settings) {
  const { accounts } = await ask(Message.GET_ACCOUNTS);
  offerAccounts(accounts ?? [], settings.account);
}

async function showState() {
  const answer = await ask(Message.GET_STATE);
  $("store-state").textContent = storeSentence(answer.state);
  const settings = answer.settings ?? await readSettings(api.storage.local);
  $("folders").value = settings.folders.join(", ");
  $("idle-minutes").value = settings.idleMinutes;
  if (answer.state === Outcome.SIGNED_OUT || answer.state === Outcome.SIGNED_IN) await showAccounts(settings);
  await showAccess();
}

async function showAccess() {
  const service = await hasServiceAccess();
  $("service-access").textContent = service
    ? "gridkey may reach the gridkey service (127.0.0.1)."
    : "gridkey may not reach 127.0.0.1 on its own; it still works through the service's answer to extensions.";
  $("allow-service").hidden = service;
  const sites = await api.permissions.contains(EVERY_SITE);
  $("sites-access").textContent = sites
    ? "gridkey may fill login forms in frames of other sites (after you confirm each time)."
    : "gridkey enters a page only when you use it there, and only frames of the page's own site.";
  $("allow-sites").hidden = sites;
  $("withdraw-sites").hidden = !sites;
}

async function save(changes) {
  const settings = await saveSettings(api.storage.local, changes);
  $("saved").textContent = "Saved.";
  return settings;
}

$("sync").addEventListener("click", async () => {
  $("sync-outcome").textContent = "Syncing…";
  const answer = await ask(Message.SYNC);
  $("sync-outcome").textContent = syncSentence(answer);
  await showState();
});
for (const id of ["account-input", "account-select"]) {
  $(id).addEventListener("change", () => save({ account: accountField().value.trim() }));
}
$("folders").addEventListener("change", async () => {
  const settings = await save({ folders: $("folders").value.split(",") });
  $("folders").value = settings.folders.join(", ");
});
$("idle-minutes").addEventListener("change", async () => {
  const settings = await save({ idleMinutes: $("idle-minutes").value });
  $("idle-minutes").value = settings.idleMinutes;
});
$("allow-service").addEventListener("click", async () => {
  await requestServiceAccess();
  await showAccess();
});
$("allow-sites").addEventListener("click", async () => {
  await api.permissions.request(EVERY_SITE);
  await showAccess();
});
$("withdraw-sites").addEventListener("click", async () => {
  await api.permissions.remove(EVERY_SITE);
  await showAccess();
});
api.permissions.onAdded.addListener(showAccess);
api.permissions.onRemoved.addListener(showAccess);

await showState();
