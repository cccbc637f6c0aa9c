// Turns the url of the frame that holds a login form into find_login patterns
// that cannot match another site.
//
// The service searches a pattern anywhere in each stored url (an unanchored
// regular-expression search), and stored urls are either full urls
// ("https://user@example.com:8443/login?x") or bare host names with an
// optional port and path ("example.com/login"). So a pattern is anchored at
// the start of the stored url, steps over an optional scheme and user name,
// and then must meet the host exactly, followed by the end of the host part:
// "example.com" never matches "example.com.evil.net", "notexample.com" or a
// query that mentions example.com. Every character outside [a-z0-9] is
// escaped, and letters match in either case (host names ignore case; an
// engine-wide case fold would also match look-alike letters such as the
// Kelvin sign). No browser API here.

import { unicodeHost } from "./punycode.js";
import { hostKind, registrableDomain } from "./registrable_domain.js";

const DEFAULT_PORTS = { "http:": "80", "https:": "443" };
const SCHEME = "(?:[A-Za-z][A-Za-z0-9+.\\-]*://)?";
const USER_INFO = "(?:[^/?#@\\\\]*@)?";
const SUBDOMAINS = "(?:[^/?#@\\\\:]*\\.)?";
const HOST_END = "(?:[/?#\\\\]|$)";

// One character as a literal of the pattern.
function literal(character) {
  if (/[0-9]/.test(character)) return character;
  if (/[a-z]/.test(character)) return `[${character}${character.toUpperCase()}]`;
  if (/[A-Z]/.test(character)) return `[${character.toLowerCase()}${character}]`;
  if (character === "." || character === "-") return "\\" + character;
  return `\\x{${character.codePointAt(0).toString(16)}}`;
}

function hostLiteral(host) {
  return Array.from(host, literal).join("");
}

// The host in ASCII form and, when it has encoded labels, in Unicode form too.
function hostAlternatives(host) {
  const unicode = unicodeHost(host);
  const forms = unicode === host ? [host] : [host, unicode];
  return forms.length === 1 ? hostLiteral(host) : `(?:${forms.map(hostLiteral).join("|")})`;
}

function portPart(url) {
  if (url.port !== "") return `:${url.port}`;
  const fallback = DEFAULT_PORTS[url.protocol];
  return fallback ? `(?::${fallback})?` : "";
}

export function exactHostPattern(url) {
  return `^${SCHEME}${USER_INFO}${hostAlternatives(url.hostname)}${portPart(url)}${HOST_END}`;
}

export function domainPattern(domain) {
  return `^${SCHEME}${USER_INFO}${SUBDOMAINS}${hostAlternatives(domain)}(?::[0-9]*)?${HOST_END}`;
}

// What the logins of a frame are looked up with:
//   origin    the frame's origin, which a fill must find again
//   host      its host name (ASCII form), for showing
//   exact     the pattern of the exact host (and port when not the default)
//   domain    the registrable domain, or null when the host is never widened
//             (loopback, IP addresses, single labels, public suffixes)
//   wide      the pattern of the domain and its subdomains, or null
//   insecure  true for plain http other than loopback
// null for a url that is not http or https.
export function loginPatterns(urlText) {
  let url;
  try {
    url = new URL(urlText);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:" || url.hostname === "") return null;
  const kind = hostKind(url.hostname);
  const domain = registrableDomain(url.hostname);
  return {
    origin: url.origin,
    host: url.hostname,
    exact: exactHostPattern(url),
    domain,
    wide: domain === null ? null : domainPattern(domain),
    insecure: url.protocol === "http:" && kind !== "loopback",
  };
}
