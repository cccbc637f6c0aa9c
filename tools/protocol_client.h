// The extension's side of the protocol: fetch the service key, seal a
// request object, send it as /js_request and open the sealed answer.
// Plain blocking calls; no shared state.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include <openssl/evp.h>

#include "common/json.h"
#include "common/wire.h"
#include "crypt/message.h"

namespace gridkey::tool {

// Generous: a request may wait behind a sign-in or a slow sync service.
inline constexpr std::chrono::seconds kAnswerTimeLimit{60};

// A failed call, with the tool's exit status for it.
struct CallFailure : std::runtime_error {
    CallFailure(int status, const std::string& message) : std::runtime_error(message), exit_status(status) {}
    int exit_status;
};
inline constexpr int kExitNoAnswer = 1;     // connection closed without a response, or none in time
inline constexpr int kExitServiceDown = 2;  // nothing listens on the service port
inline constexpr int kExitBadAnswer = 3;    // an HTTP error status or an answer that does not open

// Headers sent with every call; an empty value leaves the header out.
struct CallHeaders {
    std::string host = "127.0.0.1:" + std::to_string(kServicePort);
    std::string origin;
};

struct HttpAnswer {
    unsigned status;
    std::string body;
};

// One GET on a fresh connection to the service. Throws CallFailure.
HttpAnswer http_get(const std::string& target, const CallHeaders& headers);

// The query text of /js_request: the request envelope as JSON with every
// double quote written "%22" and every blank "%20", the only escapes the
// service decodes.
std::string envelope_query(const crypt::SealedMessage& sealed, std::string_view public_key_text);

// The response text inside a response envelope. Throws CallFailure.
std::string open_response_envelope(std::string_view body, EVP_PKEY* private_key);

// The whole exchange for one request object; returns the response text.
// Throws CallFailure.
std::string call_service(const Json& request_object, const CallHeaders& headers);

}  // namespace gridkey::tool
