// The request envelope's text form and the response envelope's writer.
// Pure functions; safe from any thread. Faults abandon the request
// (common/abandoned.h).
#pragma once

#include <optional>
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

// What a request envelope carries. Other members are ignored.
struct RequestEnvelope {
    crypt::Bytes key, iv, message;
    std::optional<std::string> pub_key;  // nullopt when absent or not a string
};

// Reads the envelope text in one pass, without building a JSON tree: the
// byte objects are most of the text and a tree of them cost more than the
// RSA public-key operation. Invalid JSON (nesting bounded as by parse_json)
// abandons the request; so do `key`, `iv` and `message`, checked in that
// order, when one is not a byte object: {"0": b0, "1": b1, ...} with
// decimal positions and non-negative integer values of which the low eight
// bits count, no position missing. A name given twice counts once, with its
// last value; so does a position written twice ("0" and "00"), though every
// value written, kept or not, must be a non-negative integer. A leading byte
// order mark makes the text invalid JSON.
RequestEnvelope read_envelope(std::string_view text);

// {"iv":[...],"key":[...],"message":[...]}: compact, members in name order.
std::string response_envelope_text(const crypt::SealedMessage& sealed);

}  // namespace gridkey::requests
