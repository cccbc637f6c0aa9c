// The content script: put into the frames of a tab by the background, only
// on the person's action. It finds the login fields of its frame (also inside
// open shadow roots) and fills them when the background orders it to. It
// listens to nothing else: no window message, no page event, no DOM change.
// A page cannot reach it, since runtime messages come only from the
// extension itself.
//
// Injected again on every action; the listener is set up once per document.
// The value of the last expression is this frame's survey, which the
// background reads: {origin, url, username, password}.
(() => {
  const api = globalThis.browser ?? globalThis.chrome;
  const CONTENT_FILL = "content-fill";  // lib/messages.js: Message.CONTENT_FILL
  const TEXT_TYPES = new Set(["text", "email", "tel", ""]);
  const USERNAME_HINT = /user|login|mail|account|ident/i;

  // Every input element of the document, in document order, also those in
  // open shadow roots (closed ones are out of reach by design).
  function allInputs(root = document, found = []) {
    for (const element of root.querySelectorAll("*")) {
      if (element instanceof HTMLInputElement) found.push(element);
      if (element.shadowRoot) allInputs(element.shadowRoot, found);
    }
    return found;
  }

  function usable(input) {
    if (input.disabled || input.readOnly || input.type === "hidden") return false;
    if (input.getClientRects().length === 0) return false;
    const style = getComputedStyle(input);
    return style.visibility !== "hidden" && style.display !== "none";
  }

  function typeOf(input) {
    return (input.getAttribute("type") ?? "").toLowerCase();
  }

  function looksLikeUsername(input) {
    const autocomplete = (input.getAttribute("autocomplete") ?? "").toLowerCase();
    if (/\b(username|email)\b/.test(autocomplete)) return 3;
    if (typeOf(input) === "email") return 2;
    return [input.name, input.id, input.getAttribute("placeholder"), input.getAttribute("aria-label")]
      .some((text) => text && USERNAME_HINT.test(text)) ? 1 : 0;
  }

  // {username, password}: the input elements to fill, either may be null.
  // The password field is the first usable one; the user name field is the
  // best-looking text field before it (in its form when it has one), or, on
  // a page without a password field (the first step of a two-step sign-in),
  // the text field that looks most like a user name field, if any does.
  function loginFields() {
    const inputs = allInputs().filter(usable);
    const password = inputs.find((input) => typeOf(input) === "password") ?? null;
    let candidates = inputs.filter((input) => TEXT_TYPES.has(typeOf(input)));
    if (password) {
      const before = candidates.filter((input) => inputs.indexOf(input) < inputs.indexOf(password));
      const sameForm = password.form ? before.filter((input) => input.form === password.form) : [];
      candidates = sameForm.length > 0 ? sameForm : before;
    }
    let username = null;
    let best = password ? -1 : 0;
    for (const input of candidates) {
      const score = looksLikeUsername(input);
      // Beside a password field, ties go to the field nearest it.
      if (score > best || score === best && password) {
        username = input;
        best = score;
      }
    }
    return { username, password };
  }

  // Sets the value the way typing does, so that script frameworks see it: the
  // element's own value setter, then `input` and `change` events.
  const setValueNatively = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;

  function fillField(input, value) {
    input.focus({ preventScroll: true });
    setValueNatively.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true, composed: true }));
    input.dispatchEvent(new Event("change", { bubbles: true, composed: true }));
  }

  function fill(order) {
    // The origin is checked again right before writing: a frame that
    // navigated or was swapped since the background looked gets nothing,
    // and a sandboxed frame ("null") never does.
    if (self.origin === "null" || self.origin !== order.origin) return { username: 0, password: 0, refused: "origin" };
    const { username, password } = loginFields();
    const filled = { username: 0, password: 0 };
    if (username && typeof order.username === "string" && order.username !== "") {
      fillField(username, order.username);
      filled.username = 1;
    }
    if (password && typeof order.password === "string" && order.password !== "") {
      fillField(password, order.password);
      filled.password = 1;
    }
    return filled;
  }

  if (!globalThis.gridkeyContentListening) {
    globalThis.gridkeyContentListening = true;
    api.runtime.onMessage.addListener((message, sender, reply) => {
      if (sender.id !== api.runtime.id || message?.type !== CONTENT_FILL) return false;
      reply(fill(message));
      return false;
    });
  }

  const fields = loginFields();
  return { origin: self.origin, url: location.href, username: fields.username !== null, password: fields.password !== null };
})();
