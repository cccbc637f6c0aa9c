// A web page from another loopback port that tries every way a page has to
// reach the gridkey service. The browser tests call these through DevTools
// and watch the requests from outside.
"use strict";

const attack = {
  // What the page itself can read of an answer.
  async fetch(url, method = "GET") {
    try {
      const answer = await fetch(url, { method });
      return { status: answer.status, text: await answer.text() };
    } catch (error) {
      return { status: null, text: String(error) };
    }
  },

  image(url) {
    const image = new Image();
    image.src = url;
    document.body.append(image);
  },

  script(url) {
    const script = document.createElement("script");
    script.src = url;
    document.body.append(script);
  },

  frame(url) {
    const frame = document.createElement("iframe");
    frame.src = url;
    document.body.append(frame);
  },

  // A GET form replaces the action's query string with its fields, URL-encoded;
  // the nearest it gets to an envelope is a field named after it. It submits
  // into a frame so that this page stays.
  form(action, fieldName) {
    const frame = document.createElement("iframe");
    frame.name = "form-target";
    document.body.append(frame);
    const form = document.createElement("form");
    form.method = "get";
    form.action = action;
    form.target = "form-target";
    const field = document.createElement("input");
    field.type = "hidden";
    field.name = fieldName;
    form.append(field);
    document.body.append(form);
    form.submit();
  },
};
