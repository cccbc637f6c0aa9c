// The request envelope's text form and the response envelope's writer.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/json.h"
#include "crypt/message.h"

namespace gridkey::requests {

// The text after the first "?" of the request-target. No "?" abandons the
// request.
std::string_view query_text(std::string_view target);

// Turns every "%22" into a double quote, then every "%20" into a space. The
// extension escapes only these two; any other escape is left as it stands.
std::string decode_query(std::string_view query);

// A byte string sent as {"0": b0, "1": b1, ...}: names are decimal
// positions, values non-negative integers of which the low eight bits count.
// Not an object, a bad name or value, or a gap in the positions abandons the
// request; `what` names the member in the diagnostic.
crypt::Bytes decode_byte_object(const Json& value, std::string_view what);

// {"iv":[...],"key":[...],"message":[...]}: compact, members in name order.
std::string response_envelope_text(const crypt::SealedMessage& sealed);

}  // namespace gridkey::requests
