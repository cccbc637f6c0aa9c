// The sign-in derivation: from picked cell strings (plus an optional hardware
// key) and the account profile to the three session secrets, then the
// opening of the account's site list with them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "pass_gen/slow_hash.h"

namespace gridkey::pass_gen {

struct SignInSecrets {
    SlowHashOutput first_hash{};   // F
    SlowHashOutput second_hash{};  // G
    std::string hash_one;          // unit text of F
    std::string hash_two;          // unit text of G
    std::string hash_three;        // text digest of F's then G's byte values
};

// Steps from the cell list (hardware key already appended) and the parsed
// profile (mask_one, mask_two, sa) to the secrets. Reads no file, so a
// store-writing tool derives exactly what a sign-in will. Bad input
// abandons the request. The 64 MiB of hash memory is returned on exit.
SignInSecrets derive_sign_in_secrets(const std::vector<std::string>& cells, const Json& profile);

// The whole sign-in for the input text {folder, pass} and the account folder
// (ending in "/dat/"): "usb_fail" when a required hardware key is missing,
// "incorrect" when the secrets do not open the site list, otherwise the JSON
// text {data, extension_ver, hash_one, hash_three, hash_two}.
std::string sign_in(std::string_view input_text, const std::string& account_folder);

}  // namespace gridkey::pass_gen
