// The sign-in derivation (docs/derivation.md): from the picked cell strings,
// the optional hardware key and three values of the account profile to the
// three session secrets.
//
// Pure: it reads no file, parses no JSON and knows no answer word; the caller
// opens the site list with the secrets and decides what the extension is
// told. Safe from any thread; the two slow hashes use 64 MiB of memory,
// returned when the call ends.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "pass_gen/fault.h"
#include "pass_gen/slow_hash.h"

namespace gridkey::pass_gen {

struct SignInInput {
    // The picked cells' strings in picking order, then the hardware key text
    // when the account uses one.
    std::span<const std::string_view> cells;
    // The JSON text of the profile's `mask_one`, `mask_two` and `sa`
    // ("null" for a missing member): a mask may be a number or a string of
    // digits, and the salt is the text with its quotes.
    std::string_view mask_one;
    std::string_view mask_two;
    std::string_view salt;
};

struct SignInSecrets {
    SlowHashOutput first_hash{};   // the first slow hash
    SlowHashOutput second_hash{};  // the second slow hash
    std::string hash_one;          // unit text of the first hash: the inner key source
    std::string hash_two;          // unit text of the second: the site-password secret
    std::string hash_three;        // text digest of both hashes' bytes: the outer key source

    SignInSecrets() = default;
    SignInSecrets(const SignInSecrets&) = default;
    SignInSecrets(SignInSecrets&&) = default;
    SignInSecrets& operator=(const SignInSecrets&) = default;
    SignInSecrets& operator=(SignInSecrets&&) = default;
    // Wipes the two hashes; the texts are wiped with the heap blocks they own.
    ~SignInSecrets();
};

// Every input fault is found before the slow hashes run, except a digest
// chain that points past the piece list.
std::variant<SignInSecrets, Fault> derive_sign_in_secrets(const SignInInput& input);

}  // namespace gridkey::pass_gen
