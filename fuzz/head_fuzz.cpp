// The HTTP request reader of a connection: raw bytes go through the head
// parser with the connection's limits, read buffer and stages, then the
// target check, the route table and the caller check, request after request
// while the connection stays open (the steps of shell/connection.cpp, without
// a socket or timers).
//
// Input: one byte that picks how many bytes each read delivers, then the
// bytes the client sends. 0x7F, k (k > 0), c stands for the byte c repeated
// k * 1024 times, so that small inputs reach the head and body bounds;
// 0x7F, 0 is a plain 0x7F.
//
// What must hold, beyond no crash and no sanitizer report: only the statuses
// the service uses before a /js_request call runs; a Content-Length above
// kMaxIgnoredBodyBytes is answered 413 and never read; the read buffer never
// grows past kMaxReadBufferBytes, also while a chunk-size line or trailer
// never ends; a target passes the check exactly when it obeys the byte table
// (written out again here), and one that does not is answered 400; the route
// is /js_request only for GET of exactly that path; a /js_request call runs
// only when Beast's stock parser, which keeps every field, reads the same
// request and finds no Origin, Host or Sec-Fetch-Mode field of a foreign
// caller, neither in the head nor in the trailer of a chunked body.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "shell/caller_check.h"
#include "shell/http_limits.h"
#include "shell/request_head_parser.h"
#include "shell/routes.h"
#include "shell/target_check.h"

namespace {

namespace http = boost::beast::http;
using boost::beast::error_code;
using gridkey::shell::kMaxHeadBytes;
using gridkey::shell::kMaxIgnoredBodyBytes;
using gridkey::shell::kMaxReadBufferBytes;
using gridkey::shell::Route;

constexpr std::size_t kReadChunkBytes = 65'536;  // the most one read asks for, as in the connection
constexpr std::size_t kMaxStreamBytes = 2 * 1024 * 1024;
constexpr unsigned kJsRequestRuns = 0;  // an outcome that is no status: the call went to the request thread

void require(bool holds) {
    if (!holds) std::abort();
}

std::string expand(std::string_view input) {
    std::string out;
    for (std::size_t i = 0; i < input.size() && out.size() < kMaxStreamBytes; ++i) {
        if (input[i] != 0x7F) {
            out += input[i];
        } else if (i + 1 < input.size() && input[i + 1] == 0) {
            out += '\x7F';
            ++i;
        } else if (i + 2 < input.size()) {
            out.append(static_cast<unsigned char>(input[i + 1]) * std::size_t{1024}, input[i + 2]);
            i += 2;
        }
    }
    return out;
}

// The request-target table, written out again from the rules rather than
// taken from the code under test.
bool path_byte_allowed(unsigned char c) {
    if (c == '!' || c == '"' || c == '=' || c == '{' || c == '|' || c == '}' || c == '~') return true;
    return (c >= 0x24 && c <= 0x3B) || (c >= 0x40 && c <= 0x5F) || (c >= 0x61 && c <= 0x7A);
}
bool query_byte_allowed(unsigned char c) { return c == '!' || c == '=' || (c >= 0x24 && c <= 0x3B) || (c >= 0x3F && c <= 0x7E); }

bool target_allowed(std::string_view target) {
    std::size_t i = 0;
    for (; i < target.size() && target[i] != '?' && target[i] != '#'; ++i)
        if (!path_byte_allowed(static_cast<unsigned char>(target[i]))) return false;
    if (i < target.size() && target[i] == '?')
        for (++i; i < target.size() && target[i] != '#'; ++i)
            if (!query_byte_allowed(static_cast<unsigned char>(target[i]))) return false;
    return true;
}

// Whether the stock parser, which keeps every field, finds a caller that is
// not the extension on this machine in `request_bytes`; nullopt when it does
// not take the whole request.
struct StockView {
    http::verb method;
    std::string target;
    bool foreign;
};
std::optional<StockView> stock_view(std::string_view request_bytes) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(kMaxHeadBytes + 1024);
    parser.body_limit(kMaxIgnoredBodyBytes);
    parser.eager(true);
    error_code ec;
    try {
        while (!parser.is_done() && !request_bytes.empty()) {
            const std::size_t used = parser.put(boost::asio::buffer(request_bytes.data(), request_bytes.size()), ec);
            if (ec || used == 0) break;
            request_bytes.remove_prefix(used);
        }
    } catch (const std::length_error&) {  // a field too long for the stock field store
        return std::nullopt;
    }
    if (ec || !parser.is_done()) return std::nullopt;
    const auto& message = parser.get();
    bool foreign = false;
    const auto any = [&](http::field name, auto&& allowed) {
        for (auto [it, end] = message.equal_range(name); it != end; ++it) {
            const auto value = it->value();
            if (!allowed(std::string_view(value.data(), value.size()))) foreign = true;
        }
    };
    any(http::field::origin, [](std::string_view v) {
        return v.starts_with("chrome-extension://") || v.starts_with("moz-extension://") ||
               v.starts_with("safari-web-extension://");
    });
    any(http::field::host, [](std::string_view v) {
        std::string lower(v);
        for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return lower == "127.0.0.1:7705" || lower == "localhost:7705";
    });
    any(http::field::sec_fetch_mode, [](std::string_view v) { return v == "cors"; });
    const auto target = message.target();
    return StockView{message.method(), std::string(target.data(), target.size()), foreign};
}

// One connection's reading side, stage by stage as the connection runs it.
class Reader {
public:
    Reader(std::string stream, std::size_t chunk) : stream_(std::move(stream)), chunk_(chunk) {}

    void run() {
        // Each answer either closes the connection or starts the next request.
        while (next_request()) {
        }
    }

private:
    enum class Stage { head, body };
    enum class End { done, eof_quiet, error };

    bool next_request() {
        parser_.emplace();
        buffer_.max_size(kMaxReadBufferBytes);
        if (buffer_.size() == 0 && buffer_.capacity() > 16 * 1024) buffer_.shrink_to_fit();
        request_bytes_.clear();

        error_code ec = read_stage(Stage::head);
        if (ec == http::error::end_of_stream) return false;
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return answer(431);
        if (ec == http::error::body_limit) {
            require(parser_->content_length() && *parser_->content_length() > kMaxIgnoredBodyBytes);
            return answer(413);
        }
        if (ec) return answer(400);
        if (stage_bytes_ > kMaxHeadBytes) return answer(431);
        // Past the head, the parser has taken the head and nothing more.
        require(parser_->is_header_done());
        if (const auto length = parser_->content_length()) require(*length <= kMaxIgnoredBodyBytes);

        const auto checked = gridkey::shell::check_target(parser_->head().target);
        require(checked.has_value() == target_allowed(parser_->head().target));
        if (!checked) return answer(400);
        const std::string target(checked->target);
        const std::string path(checked->path);
        require(path.find_first_of("?#") == std::string::npos && target.find('#') == std::string::npos);
        require(std::string_view(parser_->head().target).starts_with(target) && target.starts_with(path));

        if (!parser_->is_done()) {
            buffer_.max_size(std::max(buffer_.size(), kMaxIgnoredBodyBytes));
            ec = read_stage(Stage::body);
            if (ec == http::error::body_limit || ec == http::error::buffer_overflow) return answer(413);
            if (ec) {
                if (ec.category() != make_error_code(http::error::bad_target).category() ||
                    ec == http::error::end_of_stream)
                    return false;
                return answer(400);
            }
        }

        const Route route = gridkey::shell::find_route(parser_->head().method, path);
        const auto method = parser_->head().method;
        require((route == Route::js_request) == (method == http::verb::get && path == "/js_request"));
        if (route != Route::js_request) return answer(route == Route::not_found ? 404 : 200, parser_->keep_alive());

        const auto stock = stock_view(request_bytes_);
        if (stock) {
            require(stock->method == method && stock->target == parser_->head().target);
            require(stock->foreign == parser_->head().foreign_caller);
        }
        if (parser_->head().foreign_caller) return answer(403, parser_->keep_alive());
        return answer(kJsRequestRuns, parser_->keep_alive());
    }

    // Returns whether the connection goes on to its next request.
    bool answer(unsigned status, bool keep_alive = false) {
        static constexpr std::array kStatuses{kJsRequestRuns, 200u, 400u, 403u, 404u, 413u, 431u};
        require(std::find(kStatuses.begin(), kStatuses.end(), status) != kStatuses.end());
        return keep_alive;
    }

    bool stage_done(Stage stage) const {
        return stage == Stage::head ? parser_->is_header_done() : parser_->is_done();
    }

    // The connection's parse_or_read loop; returns the stage's error.
    error_code read_stage(Stage stage) {
        stage_bytes_ = 0;
        while (!stage_done(stage)) {
            if (buffer_.size() == 0) {
                if (const auto ec = read_some()) return *ec;
                continue;
            }
            error_code ec;
            const std::size_t used = parser_->put(buffer_.data(), ec);
            request_bytes_.append(static_cast<const char*>(buffer_.data().data()), std::min(used, buffer_.size()));
            buffer_.consume(used);
            stage_bytes_ += used;
            if (stage == Stage::body && stage_bytes_ > kMaxIgnoredBodyBytes) return http::error::body_limit;
            if (ec == http::error::need_more || (!ec && used == 0)) {
                if (const auto read_ec = read_some()) return *read_ec;
                continue;
            }
            if (ec) return ec;
        }
        return {};
    }

    // One read of the socket; an error when there is nothing more to read.
    std::optional<error_code> read_some() {
        const std::size_t size = boost::beast::read_size(buffer_, kReadChunkBytes);
        if (size == 0) return error_code(http::error::buffer_overflow);
        const std::size_t n = std::min({size, chunk_, stream_.size() - sent_});
        if (n == 0) {
            if (!parser_->got_some()) return error_code(http::error::end_of_stream);
            error_code ec;
            parser_->put_eof(ec);
            return ec ? ec : error_code(http::error::partial_message);
        }
        const auto space = buffer_.prepare(n);
        std::copy_n(stream_.data() + sent_, n, static_cast<char*>(space.data()));
        buffer_.commit(n);
        sent_ += n;
        require(buffer_.size() <= kMaxReadBufferBytes && buffer_.capacity() <= kMaxReadBufferBytes);
        return std::nullopt;
    }

    std::string stream_;
    std::size_t sent_ = 0;
    std::size_t chunk_;
    boost::beast::flat_buffer buffer_{kMaxReadBufferBytes};
    std::optional<gridkey::shell::RequestHeadParser> parser_;
    std::size_t stage_bytes_ = 0;
    std::string request_bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return -1;
    static constexpr std::array<std::size_t, 8> kChunks{kReadChunkBytes, 1, 2, 7, 64, 1000, 8192, 65535};
    const std::size_t chunk = kChunks[data[0] % kChunks.size()];
    Reader(expand(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)), chunk).run();
    return 0;
}
