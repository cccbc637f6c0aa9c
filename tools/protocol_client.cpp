/*
 * Client side of the service protocol, over plain HTTP to 127.0.0.1. call_service first GETs
 * /share_key and makes a fresh key pair. It seals the JSON request with the shared key and sends
 * the sealed parts plus its own public key as the query of a /js_request GET. It then opens the
 * answer envelope with its own private key. http_get makes one connection per request and runs
 * each step under the stream's time limit; failures leave as CallFailure with an exit status.
 */
#include "tools/protocol_client.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "common/abandoned.h"
#include "crypt/service_key.h"

namespace gridkey::tool {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// Writes bytes as an object keyed by index: {1, 255} becomes {"0": 1, "1": 255}.
Json byte_object(const crypt::Bytes& bytes) {
    Json object = Json::object();
    for (std::size_t i = 0; i < bytes.size(); ++i) object[std::to_string(i)] = static_cast<unsigned>(bytes[i]);
    return object;
}

// Answers carry plain arrays. Every item must be an unsigned number no greater than 255, or the
// whole envelope is refused.
crypt::Bytes byte_array(const Json& value) {
    if (!value.is_array()) throw CallFailure(kExitBadAnswer, "the answer is not a response envelope");
    crypt::Bytes bytes;
    bytes.reserve(value.size());
    for (const Json& item : value) {
        if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255)
            throw CallFailure(kExitBadAnswer, "the answer is not a response envelope");
        bytes.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
    }
    return bytes;
}

// Each of these codes means the peer closed before a full answer arrived, so they share one
// message.
bool is_closed_without_answer(const boost::system::error_code& ec) {
    return ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset ||
           ec == net::error::broken_pipe || ec == http::error::partial_message;
}

// The stream's time limit applies to its asynchronous operations only (its
// blocking calls have none), so each step is started and run to its end.
template <typename Start>
boost::system::error_code run_step(net::io_context& io, Start start) {
    boost::system::error_code result;
    // The handler keeps only the error code and drops any byte count.
    start([&result](boost::system::error_code ec, auto&&...) { result = ec; });
    // restart is needed because run returned when the previous step ran out of work; without it a
    // later run would return at once.
    io.restart();
    io.run();
    return result;
}

}  // namespace

HttpAnswer http_get(const std::string& target, const CallHeaders& headers) {
    net::io_context io;
    beast::tcp_stream stream(io);
    // Set once, so a single deadline covers the connect, the write and the read together.
    stream.expires_after(kAnswerTimeLimit);
    const tcp::endpoint service(net::ip::make_address_v4("127.0.0.1"), kServicePort);
    boost::system::error_code ec =
        run_step(io, [&](auto handler) { stream.async_connect(service, std::move(handler)); });
    if (ec)
        throw CallFailure(kExitServiceDown, "the service is not running (nothing answers on 127.0.0.1:" +
                                                std::to_string(kServicePort) + ": " + ec.message() + ")");

    // 11 is Beast's encoding of HTTP/1.1.
    http::request<http::empty_body> request{http::verb::get, target, 11};
    // An empty host or origin leaves that header out entirely.
    if (!headers.host.empty()) request.set(http::field::host, headers.host);
    if (!headers.origin.empty()) request.set(http::field::origin, headers.origin);
    // Asks for Connection: close, so one answer ends the exchange.
    request.keep_alive(false);
    const boost::system::error_code write_error =
        run_step(io, [&](auto handler) { http::async_write(stream, request, std::move(handler)); });

    // Read even after a failed write: the service may have refused an
    // oversized request head with an answer and closed before taking it all.
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // boost::none removes the parser's default body size limit, so a large answer is read whole.
    parser.body_limit(boost::none);
    ec = run_step(io, [&](auto handler) { http::async_read(stream, buffer, parser, std::move(handler)); });
    // After a failed write, a failed read reports the write's error unless the write only timed
    // out. A successful read keeps its answer whatever the write did.
    if (ec && write_error && write_error != beast::error::timeout) ec = write_error;
    if (ec == beast::error::timeout)
        throw CallFailure(kExitNoAnswer, "no answer from the service within " +
                                             std::to_string(kAnswerTimeLimit.count()) + " s");
    if (is_closed_without_answer(ec))
        throw CallFailure(kExitNoAnswer, "the service closed the connection without answering "
                                         "(the request was abandoned; the service's standard error says why)");
    if (ec) throw CallFailure(kExitNoAnswer, "reading the answer failed: " + ec.message());

    boost::system::error_code ignored;
    // The shutdown's own error is ignored because the answer has already been read.
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    auto response = parser.release();
    return {response.result_int(), std::move(response.body())};
}

// In the query a quote becomes %22 and a space becomes %20. Any other character stays only if
// allowed_in_query accepts it.
std::string envelope_query(const crypt::SealedMessage& sealed, std::string_view public_key_text) {
    const Json envelope = {
        {"iv", byte_object(sealed.iv)},
        {"key", byte_object(sealed.key)},
        {"message", byte_object(sealed.message)},
        {"pub_key", std::string(public_key_text)},
    };
    std::string query;
    for (const char c : json_text(envelope)) {
        if (c == '"') {
            query += "%22";
        } else if (c == ' ') {
            query += "%20";
        } else if (allowed_in_query(static_cast<unsigned char>(c))) {
            query += c;
        } else {
            // The envelope holds only digits, base64 and JSON punctuation;
            // anything else would be refused by the service as a bad request.
            throw CallFailure(kExitBadAnswer, "the request envelope holds a byte a query string cannot carry");
        }
    }
    return query;
}

// key, iv and message are checked before opening, so a malformed field is reported as a bad
// envelope, not as a failed decryption.
std::string open_response_envelope(std::string_view body, EVP_PKEY* private_key) {
    Json envelope;
    if (!try_parse_json(body, envelope) || !envelope.is_object())
        throw CallFailure(kExitBadAnswer, "the answer is not a response envelope");
    const crypt::Bytes key = byte_array(member(envelope, "key"));
    const crypt::Bytes iv = byte_array(member(envelope, "iv"));
    const crypt::Bytes message = byte_array(member(envelope, "message"));
    try {
        // An Abandoned raised while opening becomes a CallFailure, so callers handle one exception
        // type.
        const crypt::Bytes text = crypt::open_message(private_key, key, iv, message);
        return {text.begin(), text.end()};
    } catch (const Abandoned& failure) {
        throw CallFailure(kExitBadAnswer, std::string("the answer does not open: ") + failure.what());
    }
}

std::string call_service(const Json& request_object, const CallHeaders& headers) {
    // The share key is fetched again on every call, with the same headers as the request itself.
    const HttpAnswer share_key = http_get("/share_key", headers);
    if (share_key.status != 200)
        throw CallFailure(kExitBadAnswer, "/share_key answered with HTTP status " + std::to_string(share_key.status));

    // A new key pair for each call; its private half is used only to open this call's answer.
    const crypt::PkeyPtr own_key = crypt::generate_service_key();
    if (!own_key) throw CallFailure(kExitBadAnswer, "could not generate a key pair");
    const std::string own_public_text = crypt::public_key_text(own_key.get());

    const std::string request_text = json_text(request_object);
    crypt::SealedMessage sealed;
    try {
        // The request text is sealed as raw bytes under the key text returned by /share_key.
        sealed = crypt::seal_message(share_key.body, {reinterpret_cast<const std::uint8_t*>(request_text.data()),
                                                      request_text.size()});
    } catch (const Abandoned& failure) {
        throw CallFailure(kExitBadAnswer, std::string("the service key does not seal: ") + failure.what());
    }

    const HttpAnswer answer = http_get("/js_request?" + envelope_query(sealed, own_public_text), headers);
    // 403 and 431 get explanations of their own; any other status besides 200 is reported by its
    // number.
    if (answer.status == 403)
        throw CallFailure(kExitBadAnswer, "the service refused the request (HTTP 403): it takes requests only "
                                          "from browser extensions (Origin) addressed to 127.0.0.1:7705 or "
                                          "localhost:7705 (Host)");
    if (answer.status == 431)
        throw CallFailure(kExitBadAnswer, "the request is too large for the service (HTTP 431): BODY must be smaller");
    if (answer.status != 200)
        throw CallFailure(kExitBadAnswer, "/js_request answered with HTTP status " + std::to_string(answer.status));
    return open_response_envelope(answer.body, own_key.get());
}

}  // namespace gridkey::tool
