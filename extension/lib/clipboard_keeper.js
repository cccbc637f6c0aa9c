// Keeps one copied text on the clipboard for a while, then clears the
// clipboard if it still holds that text (so what the person copied since
// stays). Runs in a document of the extension: Chromium's offscreen document
// or Firefox's background page. The text lives only in this closure, until
// it is cleared or replaced.

function writeWithCommand(document, text) {
  const put = (event) => {
    event.clipboardData.setData("text/plain", text);
    event.preventDefault();
  };
  document.addEventListener("copy", put);
  try {
    return document.execCommand("copy");
  } finally {
    document.removeEventListener("copy", put);
  }
}

function readWithCommand(document) {
  let text = null;
  const take = (event) => {
    text = event.clipboardData.getData("text/plain");
    event.preventDefault();
  };
  document.addEventListener("paste", take);
  try {
    document.execCommand("paste");
  } finally {
    document.removeEventListener("paste", take);
  }
  return text;
}

async function write(document, text) {
  if (writeWithCommand(document, text)) return true;
  try {
    await document.defaultView.navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

async function read(document) {
  try {
    return await document.defaultView.navigator.clipboard.readText();
  } catch {
    return readWithCommand(document);
  }
}

// onSettled() runs when nothing is left to clear.
export function createClipboardKeeper(document, { onSettled = () => {} } = {}) {
  let pending = null;  // {text, timer}

  async function clearIfUnchanged(entry) {
    if (pending !== entry) return;
    pending = null;
    if ((await read(document)) === entry.text) await write(document, "");
    if (pending === null) onSettled();
  }

  return {
    async copy(text, clearAfterMs) {
      if (pending) clearTimeout(pending.timer);
      const copied = await write(document, text);
      if (!copied) {
        pending = null;
        return false;
      }
      const entry = { text, timer: 0 };
      entry.timer = setTimeout(() => clearIfUnchanged(entry), clearAfterMs);
      pending = entry;
      return true;
    },
  };
}
