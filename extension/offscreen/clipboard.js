// Chromium's clipboard keeper: an offscreen document, because the service
// worker has no document to copy with. It takes orders from the background
// only and tells it when there is nothing left to clear.

import { createClipboardKeeper } from "../lib/clipboard_keeper.js";
import { Message } from "../lib/messages.js";

const keeper = createClipboardKeeper(document, {
  onSettled: () => chrome.runtime.sendMessage({ type: Message.CLIPBOARD_SETTLED }),
});

chrome.runtime.onMessage.addListener((message, sender, reply) => {
  if (sender.id !== chrome.runtime.id || message?.type !== Message.CLIPBOARD_COPY) return false;
  keeper.copy(message.text, message.clearAfterMs).then((copied) => reply({ copied }));
  return true;
});
