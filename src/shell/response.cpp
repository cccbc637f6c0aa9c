/*
 * Responses are plain values that can be given a default cross-origin header and are then
 * serialised by hand. The output is the status line with its reason, the stored headers in lower
 * case, content-length, date, a connection header when needed, a blank line and the body.
 */
#include "shell/response.h"

#include <cctype>

namespace gridkey::shell {
namespace {

constexpr std::string_view kAllowOrigin = "access-control-allow-origin";

// Statuses not listed still get a reason phrase, "Unknown", so the status line keeps its three
// parts.
std::string_view reason_phrase(unsigned status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 413: return "Content Too Large";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Unknown";
    }
}

// Compares ASCII letters without regard to case, so "Access-Control-Allow-Origin" matches the
// lower-case constant.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

void append_header(std::string& out, std::string_view name, std::string_view value) {
    for (const char c : name) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out += ": ";
    out += value;
    out += "\r\n";
}

}  // namespace

Response empty_response(unsigned status) { return Response{status, {}, {}}; }

Response cross_origin_answer() {
    return Response{200,
                    {{"access-control-allow-origin", "*"},
                     {"access-control-allow-methods", "POST, OPTIONS"},
                     {"access-control-allow-headers", "Content-Type"}},
                    {}};
}

void add_default_header(Response& response) {
    for (const auto& [name, value] : response.headers) {
        // A header of this name already present in any letter case keeps its value, and no second
        // one is added.
        if (same_name(name, kAllowOrigin)) return;
    }
    response.headers.emplace_back(kAllowOrigin, "*");
}

std::string wire_text(const Response& response, int version, bool keep_alive, std::string_view date) {
    std::string out;
    out.reserve(160 + response.body.size());
    // Every version other than 10 is written as HTTP/1.1.
    out += version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    out += std::to_string(response.status);
    out += ' ';
    out += reason_phrase(response.status);
    out += "\r\n";
    for (const auto& [name, value] : response.headers) append_header(out, name, value);
    append_header(out, "content-length", std::to_string(response.body.size()));
    append_header(out, "date", date);
    // HTTP/1.0 closes by default and HTTP/1.1 keeps the connection open, so a connection header is
    // written only against the default. For example, a 404 with version 11 and keep_alive false
    // gives "HTTP/1.1 404 Not Found", content-length: 0, date, then connection: close.
    if (version == 10 && keep_alive) append_header(out, "connection", "keep-alive");
    if (version != 10 && !keep_alive) append_header(out, "connection", "close");
    out += "\r\n";
    out += response.body;
    return out;
}

}  // namespace gridkey::shell
