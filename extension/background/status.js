// The person's state as the service tells it, asked afresh each time: the
// extension keeps no copy of it beyond the badge.

import { Outcome } from "../lib/messages.js";
import { NoAnswer, ServiceUnreachable } from "../lib/protocol.js";

// Maps the errors a service call can end with to an outcome; anything else is
// a fault of the extension and goes on.
export function outcomeOfError(error) {
  if (error instanceof ServiceUnreachable) return Outcome.SERVICE_DOWN;
  if (error instanceof NoAnswer) return Outcome.NO_ANSWER;
  throw error;
}

// SERVICE_DOWN, NO_ROOT, SIGNED_OUT or SIGNED_IN. With followSiteList, a
// signed-in state first asks the service to load a newer stored site list
// (and a site list that went back in time, or no longer opens, signs out).
export async function serviceState(link, { followSiteList = false } = {}) {
  try {
    if ((await link.call("login_check")) === "true") {
      if (followSiteList && (await followNewerSiteList(link)) === "login_err") return Outcome.SIGNED_OUT;
      return Outcome.SIGNED_IN;
    }
    return (await link.call("sync_status")) === "SyncStatusSuccess" ? Outcome.SIGNED_OUT : Outcome.NO_ROOT;
  } catch (error) {
    return outcomeOfError(error);
  }
}

async function followNewerSiteList(link) {
  try {
    return await link.call("data_version");
  } catch (error) {
    // The account's files could not be read: the loaded list stays.
    if (error instanceof NoAnswer) return "false";
    throw error;
  }
}

// sync, then sync_status: {outcome, sync: "SyncFinished" | "fail", found: bool}.
export async function syncStorageRoot(link) {
  try {
    const sync = await link.call("sync");
    const found = (await link.call("sync_status")) === "SyncStatusSuccess";
    return { outcome: found ? Outcome.SIGNED_OUT : Outcome.NO_ROOT, sync, found };
  } catch (error) {
    return { outcome: outcomeOfError(error) };
  }
}
