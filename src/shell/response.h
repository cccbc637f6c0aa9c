// HTTP responses as plain data, and their exact bytes on the wire.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gridkey::shell {

struct Response {
    unsigned status = 200;
    // Names in lower case; content-length, date and connection are added
    // when the response is written.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// An empty body and no headers: 400, 403, 404, 408, 413, 431, 503.
Response empty_response(unsigned status);

// 200 with an empty body and exactly the three cross-origin headers.
Response cross_origin_answer();

// "access-control-allow-origin: *" unless a header of that name is there.
void add_default_header(Response& response);

// Status line, the headers, content-length, date, connection when it differs
// from the protocol's default, then the body. `version` is 10 or 11.
std::string wire_text(const Response& response, int version, bool keep_alive, std::string_view date);

}  // namespace gridkey::shell
