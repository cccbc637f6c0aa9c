// The session state: the one mutable object shared by all /js_request calls.
#pragma once

#include "common/json.h"

namespace gridkey::requests {

// A JSON object with exactly loggedIn, hash_one, hash_two, hash_three, data,
// extension_ver and userID. It is only ever touched on the request thread
// (see shell/request_executor.h), which is what serialises the requests.
using Session = Json;

// The signed-out form: loggedIn false, the five texts "0", data {}.
Session signed_out_session();

}  // namespace gridkey::requests
