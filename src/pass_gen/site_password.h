// The password of one site, derived anew on every call from the session's
// hash_two and the site's salt, complexity, length and mask.
#pragma once

#include <string>
#include <string_view>

namespace gridkey::pass_gen {

// `parameters` is the JSON text of {salt, complexity, length, pass}, all
// strings. Complexity "3" gives the digest bytes as characters U+0000-U+00FF
// cut at the first character boundary at or after `length` bytes (the whole
// text when `length` is past its end); "2" the digest of the digest taken
// twice; anything else the digest itself, cut to `length` (at most 128).
// A `pass` other than "0" is XORed in over UTF-16 code units. Bad input, or
// an unpaired surrogate after mixing, abandons the request.
std::string site_password(std::string_view parameters, std::string_view hash_two);

}  // namespace gridkey::pass_gen
