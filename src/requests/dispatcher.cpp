/*
 * Answers one /js_request. It takes the query from the target, reads the envelope, decrypts the
 * message with the service key, and checks it as UTF-8 and JSON. It then runs the command named by
 * header and seals the response for the pub_key that was sent. handle_js_request turns any
 * exception on that path into one line on standard error and a nullopt result.
 */
#include "requests/dispatcher.h"

#include <cstdio>
#include <exception>
#include <span>

#include "common/abandoned.h"
#include "common/json.h"
#include "common/utf8.h"
#include "crypt/message.h"
#include "requests/command.h"
#include "requests/command_table.h"
#include "requests/envelope.h"

namespace gridkey::requests {
namespace {

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view as_text(const crypt::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string answer(std::string_view target, EVP_PKEY* service_key, Session& session) {
    const RequestEnvelope envelope = read_envelope(decode_query(query_text(target)));
    const crypt::Bytes plaintext = crypt::open_message(service_key, envelope.key, envelope.iv, envelope.message);
    if (!is_valid_utf8(as_text(plaintext))) abandon("Err: request object is not UTF-8");
    const Json request = parse_json(as_text(plaintext), "request object");
    const std::string& header = require_string(member(request, "header"), "Err: header");

    // An unknown word, or an entry with no handler, still gets a sealed answer: the text fail.
    std::string response = "fail";
    if (const CommandEntry* command = find_command(header); command && command->run) {
        CommandContext context{request, session, response};
        command->run(context);
    }

    // Read only now: the command has run whatever the key turns out to be.
    if (!envelope.pub_key) abandon("Err: pub_key is not a string");
    return response_envelope_text(crypt::seal_message(*envelope.pub_key, as_bytes(response)));
}

// One line on standard error, whatever the text holds.
void report(std::string line) {
    // Line breaks become blanks so that each report stays exactly one line. fflush then writes it
    // out at once.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::optional<std::string> handle_js_request(std::string_view target, EVP_PKEY* service_key, Session& session) {
    try {
        return answer(target, service_key, session);
    } catch (const Abandoned& abandoned) {
        report(abandoned.what());
    } catch (const std::exception& fault) {
        // A fault in a command must end this request, never the worker.
        report(std::string("Err: request failed: ") + fault.what());
    } catch (...) {
        report("Err: request failed");
    }
    return std::nullopt;
}

}  // namespace gridkey::requests
