// The /js_request handler: opens the request envelope, runs one command and
// seals its response text for the caller's public key. The one place where
// an abandoned request is caught and reported.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "requests/session.h"

namespace gridkey::requests {

// `target` is the request-target as received, with any "#..." already
// dropped. Returns the response envelope text for a 200 answer, or nullopt
// when the request is abandoned (its diagnostic line has then been written
// to standard error). Calls must be serialised by the caller; the session is
// changed in place and keeps changes made before an abandonment.
std::optional<std::string> handle_js_request(std::string_view target, EVP_PKEY* service_key, Session& session);

}  // namespace gridkey::requests
