// What the page's own script sees of a fill: the value of every field at each
// `input` and `change` event, also for fields inside open shadow roots (the
// events are composed, so they reach the document). A page built with a
// script framework learns of typed values only this way.
"use strict";

window.seen = { input: {}, change: {} };
for (const kind of ["input", "change"]) {
  document.addEventListener(kind, (event) => {
    const field = event.composedPath()[0];
    if (field instanceof HTMLInputElement) window.seen[kind][field.name] = field.value;
    // A frame tells the page around it (of whatever origin) what it saw.
    if (window !== window.parent) window.parent.postMessage({ frameSeen: window.seen, url: location.href }, "*");
  }, true);
}

// The values in the fields now, by name, in this document and its open
// shadow roots.
window.fieldValues = () => {
  const values = {};
  const walk = (root) => {
    for (const element of root.querySelectorAll("*")) {
      if (element instanceof HTMLInputElement) values[element.name] = element.value;
      if (element.shadowRoot) walk(element.shadowRoot);
    }
  };
  walk(document);
  return values;
};
