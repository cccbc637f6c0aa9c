// The logins of the page, as a list: who (user name, else email, else phone)
// and per login the buttons "Fill", "Copy username" and "Copy password".

function loginLabel(login) {
  return [login.username, login.email, login.phone].find((v) => typeof v === "string" && v !== "") ?? login.uid;
}

function button(name, onClick) {
  const element = document.createElement("button");
  element.type = "button";
  element.textContent = name;
  element.addEventListener("click", onClick);
  return element;
}

// Fills `list` with `logins`; the one whose uid is `chosen` (the login picked
// on the first step of a two-step sign-in) comes first and is marked.
export function showLogins(list, logins, { chosen = null, onFill, onCopy, emptyText = "" }) {
  list.replaceChildren();
  const ordered = [...logins].sort((a, b) => (b.uid === chosen) - (a.uid === chosen));
  for (const login of ordered) {
    const item = document.createElement("li");
    item.dataset.uid = login.uid;
    const who = document.createElement("span");
    who.className = "who";
    who.id = `login-${list.id}-${list.children.length}`;
    who.textContent = loginLabel(login);
    if (login.email && login.email !== who.textContent) {
      const detail = document.createElement("span");
      detail.className = "detail";
      detail.textContent = login.email;
      who.append(detail);
    }
    if (login.uid === chosen) {
      item.classList.add("chosen");
      who.title = "Chosen on the previous step of this sign-in";
    }
    item.setAttribute("aria-labelledby", who.id);
    const actions = document.createElement("span");
    actions.className = "actions-of-login";
    actions.append(
      button("Fill", () => onFill(login)),
      button("Copy username", () => onCopy(login, "username")),
      button("Copy password", () => onCopy(login, "password")));
    item.append(who, actions);
    list.append(item);
  }
  if (logins.length === 0 && emptyText) {
    const item = document.createElement("li");
    item.className = "empty";
    item.textContent = emptyText;
    list.append(item);
  }
}
