// The account field of the popup and the options page: a list of the
// accounts the store's index names, or a text field when it names none. Both
// pages hold the same three elements: #account-label, #account-input and
// #account-select.

const $ = (id) => document.getElementById(id);

// The element that holds the chosen account.
export function accountField() {
  return $("account-select").hidden ? $("account-input") : $("account-select");
}

// Offers `accounts` ([{id}]) as a list, or the text field when there are
// none. `remembered` is chosen in the list when it is there (else the first
// account is) and stands in the text field.
export function offerAccounts(accounts, remembered) {
  const select = $("account-select");
  const input = $("account-input");
  select.hidden = accounts.length === 0;
  input.hidden = accounts.length > 0;
  $("account-label").htmlFor = accounts.length > 0 ? "account-select" : "account-input";
  select.replaceChildren(...accounts.map((account) => new Option(account.id, account.id)));
  if (accounts.some((account) => account.id === remembered)) select.value = remembered;
  input.value = remembered;
}
