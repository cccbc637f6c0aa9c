/*
 * Beast calls these overrides as it parses. Only the request line and three fields that check the
 * caller are recorded, and every other field and all body bytes are passed over.
 */
#include "shell/request_head_parser.h"

#include "shell/caller_check.h"
#include "shell/http_limits.h"

namespace gridkey::shell {

namespace http = boost::beast::http;

RequestHeadParser::RequestHeadParser() {
    header_limit(kMaxHeadBytes);
    body_limit(kMaxIgnoredBodyBytes);
}

void RequestHeadParser::on_request_impl(http::verb method, string_view, string_view target, int version,
                                        error_code&) {
    head_.method = method;
    // Copied, since the view points into the data being parsed.
    head_.target.assign(target.data(), target.size());
    head_.version = version;
}

void RequestHeadParser::on_field_impl(http::field name, string_view, string_view value, error_code&) {
    const std::string_view text(value.data(), value.size());
    // The flag is only ever set, never cleared. One bad value among repeated fields marks the
    // caller, and an absent field leaves it as it is.
    if (name == http::field::origin && !is_allowed_origin(text)) head_.foreign_caller = true;
    if (name == http::field::host && !is_allowed_host(text)) head_.foreign_caller = true;
    if (name == http::field::sec_fetch_mode && !is_allowed_fetch_mode(text)) head_.foreign_caller = true;
}

}  // namespace gridkey::shell
