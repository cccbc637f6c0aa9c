// The plain sentences the popup and the options page show for the outcomes
// of the background's answers.

import { Outcome } from "../lib/messages.js";

const SENTENCES = {
  [Outcome.SERVICE_DOWN]: "The gridkey service is not running.",
  [Outcome.NO_ROOT]: "No store is in place yet: sync first.",
  [Outcome.SIGNED_OUT]: "You are signed out.",
  [Outcome.INCORRECT]: "Those cells are incorrect for this account. Pick again.",
  [Outcome.USB_FAIL]: "This account needs its key drive, and it was not found. Plug in the drive with the key, then sign in again.",
  [Outcome.ACCOUNT_NOT_SET]: "This account cannot be used: it does not exist in the store, or it is not set up yet.",
  [Outcome.NO_ANSWER]: "The gridkey service did not answer that request.",
  [Outcome.NO_ACCESS]: "gridkey may not enter this page. Open gridkey from its toolbar button while the page is shown, and try again.",
  [Outcome.NOT_A_WEB_PAGE]: "gridkey fills web pages (http and https) only.",
  [Outcome.NO_FIELDS]: "No login form was found on this page (or the page changed). Nothing was filled.",
  [Outcome.UNKNOWN_LOGIN]: "That login is no longer in your site list.",
  [Outcome.FAILED]: "Something went wrong; nothing was changed.",
};

export function sentenceFor(outcome) {
  return SENTENCES[outcome] ?? SENTENCES[Outcome.FAILED];
}

// Why a fill waits for a confirmation.
export function confirmationSentence(reasons, origin) {
  const parts = [];
  if (reasons.includes("cross-origin")) parts.push(`The login form is in a frame from ${origin}, not in the page itself.`);
  if (reasons.includes("insecure")) parts.push("This page is not encrypted (http): the password would travel in the clear.");
  return `${parts.join(" ")} Fill it anyway?`;
}

export function syncSentence(answer) {
  if (answer.outcome === Outcome.SERVICE_DOWN) return SENTENCES[Outcome.SERVICE_DOWN];
  if (answer.found) return "The store is in place.";
  if (answer.sync === "SyncFinished") return "The sync service answered, but the folder it named holds no store (no index.json).";
  return "The sync service did not answer: is it running?";
}
