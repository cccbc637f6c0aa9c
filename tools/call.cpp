/*
 * Runs the `call` subcommand. CLI11 fills a shared CallArguments, and the callback records whether
 * BODY was given before calling run_call. run_call builds the request object, passes it to
 * call_service with the chosen headers, and prints the answer. A CallFailure carries its own exit
 * status, which reaches set_exit_status unchanged.
 */
#include "tools/call.h"

#include <iostream>
#include <memory>
#include <string>

#include "common/json.h"
#include "common/utf8.h"
#include "tools/protocol_client.h"
#include "tools/subcommands.h"

namespace gridkey::tool {
namespace {

struct CallArguments {
    std::string command;
    std::string body;
    // Kept apart from `body` because an empty BODY given on the command line must still produce a
    // body member.
    bool has_body = false;
    bool body_as_text = false;
    CallHeaders headers;
};

Json request_object(const CallArguments& arguments) {
    Json request = {{"header", arguments.command}};
    if (!arguments.has_body) return request;
    Json body;
    // BODY 12 becomes the number 12 and BODY abc becomes the string "abc"; with --text, 12 is sent
    // as the string "12".
    if (arguments.body_as_text || !try_parse_json(arguments.body, body)) body = arguments.body;
    request["body"] = std::move(body);
    return request;
}

int run_call(const CallArguments& arguments) {
    try {
        std::cout << call_service(request_object(arguments), arguments.headers) << std::endl;
        return 0;
    } catch (const CallFailure& failure) {
        std::cerr << "gridkey call: " << failure.what() << "\n";
        return failure.exit_status;
    }
}

// CLI11 treats an empty returned string as a pass and any other string as the error message shown
// to the user.
const CLI::Validator kUtf8Text(
    [](const std::string& text) { return is_valid_utf8(text) ? std::string() : std::string("not UTF-8 text"); },
    "UTF-8");

}  // namespace

void add_call_command(CLI::App& app) {
    auto arguments = std::make_shared<CallArguments>();
    CLI::App* command = app.add_subcommand(
        "call",
        "Send one request to the service on 127.0.0.1:7705 as the browser extension does (fetch /share_key, "
        "seal {\"header\": COMMAND, \"body\": BODY} with a fresh key pair of its own, GET /js_request) and print "
        "the decrypted response text on standard output.\n"
        "Exit status: 0 answered; 1 the service closed the connection without an answer (an abandoned request) "
        "or gave none within 60 s; 2 the service is not running; 3 the service answered with an HTTP error "
        "(403: refused for its Origin or Host) or with something that does not open.");
    command->add_option("COMMAND", arguments->command, "Command word, for example login_check or sync")
        ->required()
        ->check(kUtf8Text);
    CLI::Option* body_option = command->add_option(
        "BODY", arguments->body,
        "Request body: parsed as JSON when it is JSON ('{\"a\":1}', '\"text\"', 12), otherwise sent as a plain "
        "string. Without BODY the request object has no body member.");
    body_option->check(kUtf8Text);
    command->add_flag("--text", arguments->body_as_text, "Send BODY as a JSON string even when it parses as JSON");
    command->add_option("--origin", arguments->headers.origin,
                        "Send this Origin header (default: none, as a non-browser caller)");
    command->add_option("--host", arguments->headers.host,
                        "Send this Host header instead of 127.0.0.1:7705 (empty: no Host header)")
        ->capture_default_str();
    command->callback([arguments, body_option] {
        // count() is read in the callback because the option's count is known only after parsing.
        arguments->has_body = body_option->count() > 0;
        set_exit_status(run_call(*arguments));
    });
}

}  // namespace gridkey::tool
