// The one name of every message between the parts of the extension. The
// popup and the options page ask the background; the background orders the
// content script and the clipboard keeper. A page never takes part.

export const Message = Object.freeze({
  // popup, options -> background
  GET_STATE: "get-state",         // {tabId?, withLogins?} -> {state, serviceAccess, settings, logins?}
  GET_ACCOUNTS: "get-accounts",   // {} -> {accounts: [{id, folders}] | null}
  GET_GRID: "get-grid",           // {account} -> {outcome: "grid", size, cells} | {outcome}
  SIGN_IN: "sign-in",             // {account, folder, picks} -> {outcome}
  SIGN_OUT: "sign-out",           // {} -> {outcome}
  SYNC: "sync",                   // {} -> {outcome, sync, status}
  GET_LOGINS: "get-logins",       // {tabId} -> {outcome: "logins", exact, other, ...} | {outcome}
  FILL: "fill",                   // {tabId, uid, origin, confirmed} -> {outcome, ...}
  COPY: "copy",                   // {uid, field: "username" | "password"} -> {outcome}
  // background -> content script (in one frame)
  CONTENT_FILL: "content-fill",   // {origin, username, password} -> {username, password, refused?}
  // background -> clipboard keeper, and back
  CLIPBOARD_COPY: "clipboard-copy",     // {text, clearAfterMs} -> {copied}
  CLIPBOARD_SETTLED: "clipboard-settled", // {} keeper -> background: nothing left to clear
});

// The outcomes an answer of the background can carry, beside the data.
export const Outcome = Object.freeze({
  SERVICE_DOWN: "service-down",   // nothing answers on 127.0.0.1:7705
  NO_ROOT: "no-root",             // no storage root with an index is in place
  SIGNED_OUT: "signed-out",
  SIGNED_IN: "signed-in",
  INCORRECT: "incorrect",         // the picked cells do not open the account
  USB_FAIL: "usb-fail",           // the account's key drive is not plugged in
  ACCOUNT_NOT_SET: "account-not-set",
  NO_ANSWER: "no-answer",         // the service refused the request
  NO_ACCESS: "no-access",         // the browser does not let the extension into the page
  NOT_A_WEB_PAGE: "not-a-web-page",
  NO_FIELDS: "no-fields",         // no login form in a frame of the login's origin
  CONFIRM: "confirm",             // the fill needs the person's confirmation first
  FILLED: "filled",
  COPIED: "copied",
  UNKNOWN_LOGIN: "unknown-login",
  FAILED: "failed",
});
