// Giving a site a password that is already fixed (one brought in by an
// import, one a person chose, or the one a site had before its account's
// cells changed) through the `pass` mask over its derived password.
//
// The service derives a text from the site's salt, complexity and length,
// then mixes the mask in over UTF-16 code units and keeps as many units as
// the shorter of the two has (store/password_mask.h). So a password fits
// when the derived text has at least as many units as it; the length is
// raised to the shortest that holds it where the caller allows, and a mask
// that would read as "0" (no mask at all) is avoided by drawing a fresh
// salt, which changes the derived text. Every result is checked with the
// service's own site-password code.
//
// Pure apart from the random salt; one thread. Failures throw
// std::runtime_error saying why the password does not fit.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "tools/store/sign_in.h"

namespace gridkey::tool {

enum class Length { may_grow, fixed };

// Sets the mask named by `members` in `record` (and, where needed, the
// length and the salt) so that the derivation under `hash_two` gives
// `password`. The complexity stays as it is. An empty password gets the empty
// mask. On failure `record` is left as it was.
void fit_password(Json& record, const PasswordMembers& members, std::string_view password,
                  const std::string& hash_two, Length length = Length::may_grow);

}  // namespace gridkey::tool
