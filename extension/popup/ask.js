// Sends one named message to the background and returns its answer.

import { api } from "../platform/browser.js";

export function ask(type, fields = {}) {
  return api.runtime.sendMessage({ type, ...fields });
}
