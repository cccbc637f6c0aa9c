// Choosing an account, showing its grid and signing in or out. The sign-in
// answer carries the session secrets and the whole site list: none of it is
// kept, only whether it signed in.

import { describeCells } from "../lib/cells.js";
import { Outcome } from "../lib/messages.js";
import { NoAnswer } from "../lib/protocol.js";
import { DEFAULT_SETTINGS } from "../lib/settings.js";
import { outcomeOfError } from "./status.js";

// One account of the index: {id, folders}. An index entry is an account ID,
// or an object with `id` and optionally `folders` (the account's folder
// profiles); anything else is left out.
function indexAccount(entry) {
  if (typeof entry === "string" && entry !== "") return { id: entry, folders: [] };
  if (entry && typeof entry === "object" && typeof entry.id === "string" && entry.id !== "") {
    const folders = Array.isArray(entry.folders) ? entry.folders.filter((f) => typeof f === "string" && f !== "") : [];
    return { id: entry.id, folders };
  }
  return null;
}

// {outcome, accounts}: the accounts that the storage root's index lists, or
// null when the index is not an object with an `accounts` list.
export async function indexAccounts(link) {
  let text;
  try {
    text = await link.call("profile_req");
  } catch (error) {
    return { outcome: outcomeOfError(error), accounts: null };
  }
  let index;
  try {
    index = JSON.parse(text);
  } catch {
    return { outcome: Outcome.SIGNED_OUT, accounts: null };
  }
  const listed = index && typeof index === "object" && Array.isArray(index.accounts) ? index.accounts : null;
  return { outcome: Outcome.SIGNED_OUT, accounts: listed && listed.map(indexAccount).filter(Boolean) };
}

// Selects the account and returns its grid: {outcome: "grid", size, cells}
// where each cell is {picture} or {digest} (lib/cells.js).
export async function accountGrid(link, webCrypto, account) {
  let text;
  try {
    text = await link.call("images_req", account);
  } catch (error) {
    return { outcome: outcomeOfError(error) };
  }
  if (text === "AccountNotSet") return { outcome: Outcome.ACCOUNT_NOT_SET };
  let answer;
  try {
    answer = JSON.parse(text);
  } catch {
    return { outcome: Outcome.FAILED };
  }
  const size = answer?.matrix_size;
  const cells = answer?.matrix?.base64Grid;
  if (!Number.isInteger(size) || size < 1 || !Array.isArray(cells) || cells.length < size * size) {
    return { outcome: Outcome.FAILED };
  }
  return { outcome: "grid", size, cells: await describeCells(webCrypto.subtle, cells.slice(0, size * size)) };
}

// The picks as login_gen sends them: distinct grid positions, in grid order
// (the sign-in does not depend on the order).
export function picksForSignIn(picks) {
  if (!Array.isArray(picks) || picks.length === 0 || !picks.every((p) => Number.isInteger(p) && p >= 0)) return null;
  return [...new Set(picks)].sort((a, b) => a - b);
}

function signInOutcome(answer) {
  if (answer === "incorrect") return Outcome.INCORRECT;
  if (answer === "usb_fail") return Outcome.USB_FAIL;
  return answer.startsWith("{") ? Outcome.SIGNED_IN : Outcome.FAILED;
}

// login_gen with the picked positions. The service signs in to the account
// that the last images_req selected; a service that restarted since has none
// selected and does not answer, so the account is selected again once.
export async function signIn(link, { account, folder, picks }) {
  const positions = picksForSignIn(picks);
  if (typeof account !== "string" || account === "" || positions === null) return { outcome: Outcome.FAILED };
  const body = { data: { folder: folder || DEFAULT_SETTINGS.folders[0], pass: positions } };
  try {
    try {
      return { outcome: signInOutcome(await link.call("login_gen", body)) };
    } catch (error) {
      if (!(error instanceof NoAnswer)) throw error;
      if ((await link.call("images_req", account)) === "AccountNotSet") return { outcome: Outcome.ACCOUNT_NOT_SET };
      return { outcome: signInOutcome(await link.call("login_gen", body)) };
    }
  } catch (error) {
    return { outcome: outcomeOfError(error) };
  }
}

export async function signOut(link) {
  try {
    return { outcome: (await link.call("logout")) === "logged_out" ? Outcome.SIGNED_OUT : Outcome.FAILED };
  } catch (error) {
    return { outcome: outcomeOfError(error) };
  }
}
