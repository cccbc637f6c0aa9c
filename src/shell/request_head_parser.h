// Parses one request and keeps only what the routes need; bodies are dropped.
// One parser per request, used on its connection's thread only; limits are
// reported as Beast's http errors.
//
// Built on Beast's basic_parser rather than its message parser so that no
// field is stored: a huge field name or value can only hit the head limit,
// never an exception inside the event loop.
#pragma once

#include <string>

#include <boost/beast/http/basic_parser.hpp>

namespace gridkey::shell {

struct RequestHead {
    boost::beast::http::verb method = boost::beast::http::verb::unknown;
    std::string target;
    int version = 11;  // 10 or 11
    // An Origin, Host or Sec-Fetch-Mode header named a caller other than
    // the extension on this machine (see caller_check.h).
    bool foreign_caller = false;
};

class RequestHeadParser final : public boost::beast::http::basic_parser<true> {
public:
    // Head limited to kMaxHeadBytes, body data to kMaxIgnoredBodyBytes
    // (error::body_limit past it); the body is dropped as it is parsed.
    RequestHeadParser();

    const RequestHead& head() const { return head_; }
    RequestHead& head() { return head_; }  // the target may be moved out once routed

private:
    using error_code = boost::beast::error_code;
    using string_view = boost::beast::string_view;

    void on_request_impl(boost::beast::http::verb method, string_view method_text, string_view target,
                         int version, error_code& ec) override;
    void on_response_impl(int, string_view, int, error_code&) override {}
    void on_field_impl(boost::beast::http::field name, string_view name_text, string_view value,
                       error_code& ec) override;
    void on_header_impl(error_code&) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(string_view body, error_code&) override { return body.size(); }
    void on_chunk_header_impl(std::uint64_t, string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code&) override { return body.size(); }
    void on_finish_impl(error_code&) override {}

    RequestHead head_;
};

}  // namespace gridkey::shell
