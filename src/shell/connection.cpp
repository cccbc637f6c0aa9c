#include "shell/connection.h"

#include <array>
#include <cstdio>
#include <memory>
#include <optional>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include "requests/dispatcher.h"
#include "shell/http_date.h"
#include "shell/http_limits.h"
#include "shell/request_head_parser.h"
#include "shell/response.h"
#include "shell/routes.h"
#include "shell/target_check.h"

namespace gridkey::shell {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::beast::error_code;
using asio::ip::tcp;

bool is_http_error(const error_code& ec) { return ec.category() == make_error_code(http::error::bad_target).category(); }

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, WorkerContext& context)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), context_(context) {}

    ~Connection() { context_.on_connection_closed(); }

    void start() {
        error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
        read_head();
    }

private:
    // The deadline is absolute: bytes trickling in do not extend it. On
    // expiry the pending operation is cancelled rather than the socket
    // closed, so that a 408 can still be written.
    void arm_timer(std::chrono::steady_clock::duration timeout) {
        const unsigned armed = ++timer_generation_;
        timed_out_ = false;
        timer_.expires_after(timeout);
        timer_.async_wait([self = shared_from_this(), armed](error_code ec) {
            if (ec || armed != self->timer_generation_) return;
            self->timed_out_ = true;
            error_code ignored;
            self->socket_.cancel(ignored);
        });
    }

    void disarm_timer() {
        ++timer_generation_;
        timer_.cancel();
    }

    bool cut_off_by_timer(const error_code& ec) const { return ec == asio::error::operation_aborted && timed_out_; }

    void read_head() {
        parser_.emplace();
        if (buffer_.size() == 0 && buffer_.capacity() > 16 * 1024) buffer_.shrink_to_fit();
        arm_timer(kHeadTimeout);
        http::async_read_header(socket_, buffer_, *parser_,
                                [self = shared_from_this()](error_code ec, std::size_t n) { self->on_head(ec, n); });
    }

    void on_head(error_code ec, std::size_t head_bytes) {
        disarm_timer();
        if (cut_off_by_timer(ec)) {
            // A connection kept open after a response may idle; a started or
            // first request must arrive in time.
            if (first_request_ || parser_->got_some() || buffer_.size() > 0) return answer_and_close(408);
            return close_now();
        }
        if (ec == http::error::end_of_stream) return close_now();
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return answer_and_close(431);
        if (ec && !is_http_error(ec)) return close_now();
        if (ec) return answer_and_close(400);
        // The parser's limit is not exact for short request lines.
        if (head_bytes > kMaxHeadBytes) return answer_and_close(431);

        const auto checked = check_target(parser_->head().target);
        if (!checked) return answer_and_close(400);
        path_length_ = checked->path.size();
        target_length_ = checked->target.size();

        if (parser_->is_done()) return dispatch();
        arm_timer(kHeadTimeout);
        http::async_read(socket_, buffer_, *parser_,
                         [self = shared_from_this()](error_code ec, std::size_t) { self->on_body(ec); });
    }

    // Bodies are read only to find where the next request starts.
    void on_body(error_code ec) {
        disarm_timer();
        if (cut_off_by_timer(ec)) return answer_and_close(408);
        if (ec && (!is_http_error(ec) || ec == http::error::end_of_stream)) return close_now();
        if (ec) return answer_and_close(400);
        dispatch();
    }

    void dispatch() {
        const RequestHead& head = parser_->head();
        const std::string_view path = std::string_view(head.target).substr(0, path_length_);
        switch (find_route(head.method, path)) {
            case Route::share_key:
                return respond(Response{200, {}, context_.public_key_text});
            case Route::cross_origin:
                return respond(cross_origin_answer());
            case Route::not_found:
                return respond(empty_response(404));
            case Route::js_request:
                if (head.foreign_caller) return respond(empty_response(403));
                return run_js_request(head.target.substr(0, target_length_));
        }
    }

    void run_js_request(std::string target) {
        context_.executor.submit([self = shared_from_this(), home = socket_.get_executor(),
                                  key = crypt::share_key(context_.service_key.get()),
                                  target = std::move(target)](requests::Session& session) mutable {
            std::optional<std::string> answer;
            try {
                answer = requests::handle_js_request(target, key.get(), session);
            } catch (...) {
                std::fputs("request failed\n", stderr);
            }
            asio::post(home, [self = std::move(self), answer = std::move(answer)]() mutable {
                self->on_js_answer(std::move(answer));
            });
        });
    }

    void on_js_answer(std::optional<std::string> answer) {
        if (!answer) return close_now();  // abandoned: no response at all
        respond(Response{200, {}, std::move(*answer)});
    }

    void respond(Response response) {
        add_default_header(response);
        keep_alive_ = parser_->keep_alive();
        write(wire_text(response, parser_->head().version, keep_alive_, current_http_date()));
    }

    // The answers given before routing carry no cross-origin header.
    void answer_and_close(unsigned status) {
        keep_alive_ = false;
        write(wire_text(empty_response(status), parser_->head().version, false, current_http_date()));
    }

    void write(std::string text) {
        out_ = std::move(text);
        // A client that stops reading must not hold the connection forever.
        arm_timer(kHeadTimeout);
        asio::async_write(socket_, asio::buffer(out_),
                          [self = shared_from_this()](error_code ec, std::size_t) { self->on_write(ec); });
    }

    void on_write(error_code ec) {
        disarm_timer();
        if (ec) return close_now();
        if (!keep_alive_) return linger_and_close();
        first_request_ = false;
        read_head();
    }

    // Closing only our side first lets the client read the whole answer
    // before the connection goes; it gets kLingerTimeout to close its side.
    void linger_and_close() {
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        arm_timer(kLingerTimeout);
        drain();
    }

    void drain() {
        socket_.async_read_some(asio::buffer(drain_space_), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->close_now();
            self->drain();
        });
    }

    void close_now() {
        disarm_timer();
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    WorkerContext& context_;
    boost::beast::flat_buffer buffer_;
    std::optional<RequestHeadParser> parser_;
    std::string out_;
    std::size_t path_length_ = 0;
    std::size_t target_length_ = 0;
    unsigned timer_generation_ = 0;
    bool timed_out_ = false;
    bool first_request_ = true;
    bool keep_alive_ = false;
    std::array<char, 4096> drain_space_{};
};

}  // namespace

void serve_connection(tcp::socket socket, WorkerContext& context) {
    std::make_shared<Connection>(std::move(socket), context)->start();
}

}  // namespace gridkey::shell
