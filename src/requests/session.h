// The session state: the one mutable object shared by all /js_request calls.
// It is only ever touched on the request thread (shell/request_executor.h),
// which is what serialises the requests. A plain value; nothing here throws
// beyond allocation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/site_list.h"

namespace gridkey::requests {

// The three secrets of a sign-in, "0" each while signed out. Kept together
// so that they can be wiped as one.
struct SessionSecrets {
    std::string hash_one = "0";    // the site list's inner key source
    std::string hash_two = "0";    // the site-password secret
    std::string hash_three = "0";  // the site list's outer key source
    friend bool operator==(const SessionSecrets&, const SessionSecrets&) = default;
};

struct Session {
    bool logged_in = false;
    SessionSecrets secrets;
    // The opened site list; nullopt while signed out. A list without
    // `passwords` is kept too, and, like the signed-out state, is no list of
    // sites to the site commands.
    std::optional<store::SiteList> sites;
    std::uint64_t extension_ver = 0;  // version of the loaded site list
    std::string user_id = "0";        // the account the last images_req selected
    friend bool operator==(const Session&, const Session&) = default;
};

Session signed_out_session();

// Back to the signed-out form. The old secrets and site list are destroyed,
// which wipes their memory; assigning the short signed-out texts over them
// would keep the old bytes behind the new ones.
void sign_out(Session& session);

}  // namespace gridkey::requests
