// The whole sign-in of one account: the picked positions become cell
// strings, the hardware key joins them when the account's folder profile
// asks for one, the derivation turns them into the three secrets, and the
// sign-in counts only if those open the account's site list.
//
// Blocking (files, the drive query, two slow hashes); the derivation itself
// runs on a thread of its own below the normal priority. Bad input and
// unreadable files abandon the request (common/abandoned.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "requests/session.h"
#include "store/site_list.h"

namespace gridkey::requests {

struct SignIn {
    enum class Outcome {
        signed_in,
        incorrect,  // the secrets do not open the site list
        usb_fail,   // a required hardware key is on no removable drive
    };
    Outcome outcome = Outcome::incorrect;
    // What the extension is told: "incorrect", "usb_fail", or the JSON text
    // {data, extension_ver, hash_one, hash_three, hash_two}.
    std::string answer;
    // When signed in:
    SessionSecrets secrets;
    store::SiteList sites;
    std::uint64_t extension_ver = 0;
};

// `input` is the request body's `data`: an object whose `pass` lists grid
// positions and whose `folder` names the folder profile.
SignIn sign_in(std::string_view root, std::string_view account_id, const Json& input);

}  // namespace gridkey::requests
