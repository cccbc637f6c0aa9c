#include "shell/connection.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>

#include "platform/peer_user.h"
#include "requests/dispatcher.h"
#include "shell/http_date.h"
#include "shell/http_limits.h"
#include "shell/read_budget.h"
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

// The most one read asks for.
constexpr std::size_t kReadChunkBytes = 65'536;
// A buffer with less room than this grows before the next read.
constexpr std::size_t kMinReadBytes = 512;

bool is_http_error(const error_code& ec) { return ec.category() == make_error_code(http::error::bad_target).category(); }

// Every read, write and wait is a single socket operation whose completion
// checks the timer: a composed operation could start its next read after the
// timer's cancel and so outlive the deadline.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, WorkerContext& context)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), context_(context), share_(context.read_budget) {}

    ~Connection() { context_.on_connection_closed(); }

    void start() {
        error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
        // Only the hang-up check reads synchronously, and it must never block.
        socket_.non_blocking(true, ignored);
        read_head();
    }

private:
    enum class Stage { head, body };
    enum class Pending { more, closed, buffer_full };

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

    // --- reading a request -------------------------------------------------

    void read_head() {
        parser_.emplace();
        read_limit_ = kMaxReadBufferBytes;
        fit_read_buffer();
        start_stage(Stage::head);
    }

    void start_stage(Stage stage) {
        stage_ = stage;
        stage_bytes_ = 0;
        arm_timer(kHeadTimeout);
        parse_or_read();
    }

    bool stage_done() const { return stage_ == Stage::head ? parser_->is_header_done() : parser_->is_done(); }

    // Feeds the buffered bytes to the parser; reads more while it needs them.
    void parse_or_read() {
        while (!stage_done()) {
            if (buffer_.size() == 0) return read_some();
            error_code ec;
            const std::size_t used = parser_->put(buffer_.data(), ec);
            buffer_.consume(used);
            stage_bytes_ += used;
            // Framing counts as well as data, so chunk-size lines,
            // extensions and trailers are bounded too.
            if (stage_ == Stage::body && stage_bytes_ > kMaxIgnoredBodyBytes) return end_stage(http::error::body_limit);
            if (ec == http::error::need_more || (!ec && used == 0)) return read_some();
            if (ec) return end_stage(ec);
        }
        end_stage({});
    }

    void read_some() {
        const auto space = read_space();
        // The service's read buffers hold all the unfinished heads they may:
        // refused like the other answers given before routing.
        if (!space) return answer_and_close(503);
        if (space->size() == 0) return end_stage(http::error::buffer_overflow);
        socket_.async_read_some(*space,
                                [self = shared_from_this()](error_code ec, std::size_t n) { self->on_read(ec, n); });
    }

    // --- the read buffer ---------------------------------------------------

    // Space for the next read within the stage's limit and the connection's
    // share of the read budget: empty when the buffer is at the limit,
    // nullopt when the budget has no room for it to grow. The buffer doubles
    // as Beast's own reads grow it: most requests are small, and many
    // connections may be open at once.
    std::optional<asio::mutable_buffer> read_space() {
        const std::size_t size = buffer_.size();
        if (size >= read_limit_) return asio::mutable_buffer();
        std::size_t capacity = std::min(buffer_.capacity(), read_limit_);
        if (capacity - size < kMinReadBytes) {
            const std::size_t grown = std::min(read_limit_, std::max(2 * size, size + kMinReadBytes));
            if (grown > capacity && !share_.allow(grown)) return std::nullopt;
            capacity = std::max(capacity, grown);
        }
        // The buffer can then never grow past what the share allows.
        buffer_.max_size(capacity);
        const auto space = buffer_.prepare(std::min(capacity - size, kReadChunkBytes));
        share_.shrink_to(buffer_.capacity());
        return space;
    }

    // An idle or waiting connection keeps no more than the free allowance,
    // which its next small request reuses.
    void fit_read_buffer() {
        if (buffer_.capacity() <= kFreeReadBufferBytes) return;
        buffer_.shrink_to_fit();
        share_.shrink_to(buffer_.capacity());
    }

    // A closing connection reads nothing more.
    void drop_read_buffer() {
        buffer_.clear();
        buffer_.shrink_to_fit();
        share_.shrink_to(0);
    }

    void on_read(error_code ec, std::size_t n) {
        buffer_.commit(n);
        if (timed_out_) return on_stage_timeout();
        if (ec == asio::error::eof) {
            if (!parser_->got_some()) return end_stage(http::error::end_of_stream);
            error_code eof_ec;
            parser_->put_eof(eof_ec);
            return end_stage(eof_ec ? eof_ec : error_code(http::error::partial_message));
        }
        if (ec) return end_stage(ec);
        parse_or_read();
    }

    void on_stage_timeout() {
        // A connection kept open after a response may idle; a started or
        // first request must arrive in time.
        if (stage_ == Stage::head && !first_request_ && !parser_->got_some() && buffer_.size() == 0) return close_now();
        answer_and_close(408);
    }

    void end_stage(error_code ec) {
        disarm_timer();
        if (stage_ == Stage::head) return on_head(ec);
        on_body(ec);
    }

    void on_head(error_code ec) {
        if (ec == http::error::end_of_stream) return close_now();
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return answer_and_close(431);
        if (ec == http::error::body_limit) return answer_and_close(413);  // a Content-Length past the bound
        if (ec && !is_http_error(ec)) return close_now();
        if (ec) return answer_and_close(400);
        // The parser's limit is not exact for short request lines.
        if (stage_bytes_ > kMaxHeadBytes) return answer_and_close(431);

        const auto checked = check_target(parser_->head().target);
        if (!checked) return answer_and_close(400);
        path_length_ = checked->path.size();
        target_length_ = checked->target.size();

        if (parser_->is_done()) return dispatch();
        // No route takes a body: a short one is read only to find where the
        // next request starts. What is buffered now may hold all of it and
        // more; beyond that, what the parser cannot take yet (a chunk-size
        // line, a trailer) may only grow to the body's bound.
        read_limit_ = std::max(buffer_.size(), kMaxIgnoredBodyBytes);
        start_stage(Stage::body);
    }

    void on_body(error_code ec) {
        if (ec == http::error::body_limit || ec == http::error::buffer_overflow) return answer_and_close(413);
        if (ec && (!is_http_error(ec) || ec == http::error::end_of_stream)) return close_now();
        if (ec) return answer_and_close(400);
        dispatch();
    }

    // --- routing -----------------------------------------------------------

    void dispatch() {
        // The head has been parsed: the buffer holds at most what was sent
        // after it, and a call may wait long for the request thread.
        fit_read_buffer();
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
                if (head.foreign_caller || !peer_is_same_user()) return respond(empty_response(403));
                return run_js_request();
        }
    }

    // Asked once per connection: the owner of the peer's socket cannot change.
    bool peer_is_same_user() {
        if (!same_user_) same_user_ = platform::peer_is_same_user(socket_.native_handle());
        return *same_user_;
    }

    void run_js_request() {
        std::string target = std::move(parser_->head().target);
        target.resize(target_length_);
        std::shared_ptr<EVP_PKEY> key(crypt::share_key(context_.service_key.get()).release(), crypt::OpenSslFree{});
        // The work holds the connection only weakly: a connection that has
        // gone is not kept alive for an answer nobody reads, and is never
        // destroyed on the request thread.
        auto work = [connection = weak_from_this(), home = socket_.get_executor(), key = std::move(key),
                     target = std::move(target)](requests::Session& session) -> RequestExecutor::Reply {
            std::optional<std::string> answer = requests::handle_js_request(target, key.get(), session);
            return [connection, home, answer = std::move(answer)]() mutable {
                asio::post(home, [connection = std::move(connection), answer = std::move(answer)]() mutable {
                    if (const auto self = connection.lock()) self->on_js_answer(std::move(answer));
                });
            };
        };
        const auto ticket = context_.executor.try_submit(std::move(work));
        if (!ticket) return respond(empty_response(503));
        ticket_ = *ticket;
        waiting_for_answer_ = true;
        read_limit_ = kMaxReadBufferBytes;
        watch_for_hang_up();
    }

    // While the call waits or runs, the client may hang up: its call is then
    // withdrawn from the queue, with everything it holds. Whatever the client
    // sends meanwhile (a pipelined request) is kept for later; only an end of
    // stream or a reset means it has gone.
    void watch_for_hang_up() {
        socket_.async_wait(tcp::socket::wait_read,
                           [self = shared_from_this()](error_code ec) { self->on_readable_while_waiting(ec); });
    }

    void on_readable_while_waiting(error_code ec) {
        if (!waiting_for_answer_) return;
        if (!ec) {
            switch (take_pending_bytes()) {
                case Pending::more:
                    return watch_for_hang_up();
                case Pending::buffer_full:
                    // Readiness would now be reported at once, forever: only a
                    // reset can still be told apart.
                    return socket_.async_wait(tcp::socket::wait_error, [self = shared_from_this()](error_code reset) {
                        if (reset == asio::error::operation_aborted) return;
                        self->on_readable_while_waiting(reset ? reset : asio::error::connection_reset);
                    });
                case Pending::closed:
                    break;
            }
        }
        waiting_for_answer_ = false;
        context_.executor.withdraw(ticket_);
        close_now();
    }

    // A next head that finds no room in the read budget is refused once the
    // call has been answered; until then only a hang-up is watched for.
    Pending take_pending_bytes() {
        const auto space = read_space();
        if (!space || space->size() == 0) return Pending::buffer_full;
        error_code ec;
        const std::size_t n = socket_.read_some(*space, ec);
        buffer_.commit(n);
        if (ec == asio::error::would_block || ec == asio::error::try_again || ec == asio::error::interrupted)
            return Pending::more;
        return ec ? Pending::closed : Pending::more;
    }

    void on_js_answer(std::optional<std::string> answer) {
        if (!waiting_for_answer_) return;  // the client hung up meanwhile
        waiting_for_answer_ = false;
        error_code ignored;
        socket_.cancel(ignored);  // ends the hang-up watch
        if (!answer) return close_now();  // abandoned: no response at all
        respond(Response{200, {}, std::move(*answer)});
    }

    // --- writing -----------------------------------------------------------

    void respond(Response response) {
        add_default_header(response);
        keep_alive_ = parser_->keep_alive();
        write(wire_text(response, parser_->head().version, keep_alive_, current_http_date()));
    }

    // The answers given before routing carry no cross-origin header.
    void answer_and_close(unsigned status) {
        keep_alive_ = false;
        drop_read_buffer();
        write(wire_text(empty_response(status), parser_->head().version, false, current_http_date()));
    }

    void write(std::string text) {
        out_ = std::move(text);
        written_ = 0;
        // A client that stops reading must not hold the connection forever.
        arm_timer(kHeadTimeout);
        write_some();
    }

    void write_some() {
        socket_.async_write_some(asio::buffer(out_) + written_, [self = shared_from_this()](error_code ec, std::size_t n) {
            self->on_written(ec, n);
        });
    }

    void on_written(error_code ec, std::size_t n) {
        written_ += n;
        if (ec || timed_out_) return close_now();
        if (written_ < out_.size()) return write_some();
        disarm_timer();
        std::string().swap(out_);  // an answer may be large; an idle connection keeps none of it
        if (!keep_alive_) return linger_and_close();
        first_request_ = false;
        read_head();
    }

    // --- closing -----------------------------------------------------------

    // Closing only our side first lets the client read the whole answer
    // before the connection goes; it gets kLingerTimeout to close its side,
    // however much it goes on sending.
    void linger_and_close() {
        drop_read_buffer();
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        arm_timer(kLingerTimeout);
        drain();
    }

    void drain() {
        socket_.async_read_some(asio::buffer(drain_space_), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec || self->timed_out_) return self->close_now();
            self->drain();
        });
    }

    void close_now() {
        disarm_timer();
        drop_read_buffer();
        error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    WorkerContext& context_;
    ReadBufferShare share_;  // declared before the buffer, so it outlives it
    boost::beast::flat_buffer buffer_;
    std::size_t read_limit_ = kMaxReadBufferBytes;  // the largest the buffer may grow in this stage
    std::optional<RequestHeadParser> parser_;
    Stage stage_ = Stage::head;
    std::size_t stage_bytes_ = 0;  // taken by the parser in this stage
    std::size_t path_length_ = 0;
    std::size_t target_length_ = 0;
    std::optional<bool> same_user_;
    RequestExecutor::Ticket ticket_ = 0;
    bool waiting_for_answer_ = false;
    std::string out_;
    std::size_t written_ = 0;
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
