// Who may drive /js_request: the browser extension, never a web page.
// Pure functions over header values; callable from any thread.
//
// Cross-origin answers allow any origin, so without this check any page the
// user opens could fetch the public key, seal requests and read the signed-in
// user's sites and passwords. A Host check also stops DNS rebinding, and the
// fetch-mode check stops a page's <img>, <script>, <iframe>, link or form
// GET, which browsers send without an Origin.
#pragma once

#include <string_view>

namespace gridkey::shell {

// True for an Origin value of an extension page.
bool is_allowed_origin(std::string_view origin);

// True for "127.0.0.1:7705" or "localhost:7705", in any letter case.
bool is_allowed_host(std::string_view host);

// True for a Sec-Fetch-Mode value of "cors", which is what an extension's
// fetch sends; a page's elements and navigations send "no-cors" or
// "navigate". Clients that send no such header are not asked.
bool is_allowed_fetch_mode(std::string_view mode);

}  // namespace gridkey::shell
