// What kind of host a page has, and its registrable domain: the public suffix
// (from the Public Suffix List shipped in public_suffix_rules.js) plus one
// label, "example.co.uk" for "login.example.co.uk". No browser API.

import { PUBLIC_SUFFIX_RULES } from "./public_suffix_rules.js";

let rules = null;

function ruleSet() {
  rules ??= new Set(PUBLIC_SUFFIX_RULES.split(" "));
  return rules;
}

const IPV4 = /^[0-9]+(?:\.[0-9]+){3}$/;

// "ip", "loopback", "single-label" or "name", for a host as `new URL()` gives
// it (lower case, ASCII, IPv6 in brackets). Only a "name" is ever widened to
// its registrable domain.
export function hostKind(host) {
  if (host === "localhost" || host.endsWith(".localhost") || host.startsWith("127.") && IPV4.test(host)
      || host === "[::1]") {
    return "loopback";
  }
  if (host.startsWith("[") || IPV4.test(host)) return "ip";
  if (!host.includes(".")) return "single-label";
  return "name";
}

// The number of trailing labels of `labels` that form its public suffix. The
// longest matching rule wins, an exception rule ("!www.ck") over all, and a
// name that no rule lists has its last label as suffix.
function publicSuffixLabels(labels) {
  const set = ruleSet();
  let longest = 1;
  for (let start = labels.length - 1; start >= 0; start--) {
    const candidate = labels.slice(start).join(".");
    if (set.has("!" + candidate)) return labels.length - start - 1;
    const wildcard = start + 1 < labels.length ? "*." + labels.slice(start + 1).join(".") : null;
    if (set.has(candidate) || wildcard !== null && set.has(wildcard)) longest = labels.length - start;
  }
  return longest;
}

// "example.com" for "www.example.com"; null for a host that is itself a
// public suffix ("co.uk", "github.io") or is not a name at all.
export function registrableDomain(host) {
  if (hostKind(host) !== "name") return null;
  const labels = host.replace(/\.$/, "").split(".");
  if (labels.some((label) => label === "")) return null;
  const suffix = publicSuffixLabels(labels);
  if (suffix >= labels.length) return null;
  return labels.slice(labels.length - suffix - 1).join(".");
}
