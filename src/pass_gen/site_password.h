// The password of one site (docs/derivation.md), derived anew on every call
// from the session's second secret and the site's salt, complexity, length
// and mask. Pure; safe from any thread; nothing here throws.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "pass_gen/fault.h"

namespace gridkey::pass_gen {

struct SitePasswordInput {
    std::string_view salt;
    std::string_view complexity;  // the JSON text of the site's complexity: "3", or "\"3\"" for a string
    std::string_view length;      // the JSON text of its passLength: an unsigned decimal of any length
    std::string_view mask;        // "0" for none, else mixed in over UTF-16 code units
};

// Complexity "3" gives the digest bytes as characters U+0000-U+00FF, cut at
// the first character boundary at or after `length` bytes (the whole text
// when `length` is past its end); "2" the digest of the digest taken twice;
// anything else the digest itself, cut to `length` (at most 128).
std::variant<std::string, Fault> site_password(const SitePasswordInput& input, std::string_view hash_two);

}  // namespace gridkey::pass_gen
