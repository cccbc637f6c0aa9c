// Asks the background for the state (and the logins of the page) as soon as
// the popup starts, before its modules have loaded, so that the two overlap;
// popup.js takes the answer from `earlyState`. A classic script, since it
// must run before the modules: it names the message as lib/messages.js does
// (Message.GET_STATE).
"use strict";

globalThis.earlyState = (async () => {
  performance.mark("state-asked");
  const api = globalThis.browser ?? globalThis.chrome;
  const asked = Number(new URLSearchParams(location.search).get("tab"));
  const tabId = Number.isInteger(asked) && asked > 0 ? asked
    : (await api.tabs.query({ active: true, currentWindow: true }))[0]?.id ?? null;
  const answer = await api.runtime.sendMessage({ type: "get-state", tabId, withLogins: true });
  performance.mark("state-answered");
  return { tabId, answer };
})();
