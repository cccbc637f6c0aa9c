/*
 * Drives the demo's seven protocol steps through call_service in a fixed order and prints each
 * request and a readable form of its answer. walk_through checks interrupted() before every step.
 * It returns false at the first answer that differs from the expected one, and it also returns
 * false when it catches a CallFailure. Only the sign-in runs through call_with_progress on a
 * worker thread, so that elapsed time can be shown. The sign-in's site list is kept so the
 * password_gen step can look up uids by url. The remaining helpers only shape the output.
 */
#include "tools/demo/walk.h"

#include <chrono>
#include <cstdio>
#include <future>
#include <iomanip>
#include <string>

#include "platform/console_program.h"
#include "tools/demo/store.h"
#include "tools/protocol_client.h"

namespace gridkey::tool {
namespace {

using Clock = std::chrono::steady_clock;

// Cuts by bytes and appends the full size: a 100-byte text with the default limit prints its first
// 72 bytes followed by "... (100 bytes)".
std::string shortened(const std::string& text, std::size_t limit = 72) {
    return text.size() <= limit ? text : text.substr(0, limit) + "... (" + std::to_string(text.size()) + " bytes)";
}

// Step numbers count to seven. Step 6 prints its own header because it sends three requests.
void print_request(std::ostream& out, int step, const char* purpose, const Json& request) {
    out << "\n[" << step << "/7] " << purpose << "\n  request: " << json_text(request) << "\n" << std::flush;
}

// Runs the call on another thread and shows how long it has taken so far:
// a sign-in spends about a second in two Argon2id hashes of 64 MiB. A
// terminal gets a counting line, a log one dot per half second.
std::string call_with_progress(std::ostream& out, const Json& request, bool (*interrupted)()) {
    // The lambda holds `request` by reference. This is fine because answer.get() below waits for
    // the task before the function returns.
    auto answer = std::async(std::launch::async, [&request] { return call_service(request, CallHeaders{}); });
    const bool live = platform::standard_output_is_terminal();
    const auto start = Clock::now();
    const auto seconds = [&start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    out << "  deriving the sign-in secrets..." << std::fixed << std::setprecision(1) << std::flush;
    // Polls every 100 ms on a terminal and every 500 ms otherwise. An interrupt only leaves this
    // loop; get() still waits for the call to finish.
    while (answer.wait_for(std::chrono::milliseconds(live ? 100 : 500)) != std::future_status::ready) {
        if (interrupted()) break;
        if (live)
            out << "\r  deriving the sign-in secrets... " << seconds() << " s" << std::flush;
        else
            out << "." << std::flush;
    }
    // Rethrows any CallFailure raised on the worker thread, for walk_through to catch.
    std::string text = answer.get();
    // The carriage return overwrites the counting line, so the final time replaces the running
    // count.
    if (live) out << "\r  deriving the sign-in secrets...";
    out << " done in " << seconds() << " s\n";
    return text;
}

// The answer as text, with the C1 control characters and DEL (which JSON
// leaves raw and a terminal may act on) written as escapes.
std::string printable(const std::string& text) {
    static const char* const digits = "0123456789abcdef";
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Past the last byte `next` is 0, which lies outside 80..9F, so a trailing C2 is copied as
        // it is.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == 0x7F) {
            shown += "\\u007f";
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            shown += std::string("\\u00") + digits[next >> 4] + digits[next & 15];
            // Skips the continuation byte, which the escape has already written.
            ++i;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

void print_matrix_answer(std::ostream& out, const Json& answer) {
    const Json& cells = member(member(answer, "matrix"), "base64Grid");
    // Prints only the cell count and the first 16 characters of the first cell, not the whole
    // grid.
    out << "  answer:  {\"matrix\": {\"base64Grid\": [" << cells.size() << " cells";
    if (!cells.empty() && cells[0].is_string())
        out << ", the first \"" << cells[0].get<std::string>().substr(0, 16) << "...\" ("
            << cells[0].get<std::string>().size() << " characters)";
    out << "]}, \"matrix_size\": " << json_text(member(answer, "matrix_size")) << "}\n";
}

void print_sign_in_answer(std::ostream& out, const Json& result) {
    // Only hash_three is shown, cut to 16 bytes; the other two hashes are only named.
    out << "  answer:  signed in; extension_ver " << json_text(member(result, "extension_ver"))
        << ", hash_three " << shortened(member(result, "hash_three").get<std::string>(), 16)
        << ", hash_one and hash_two held by the service\n  sites:\n";
    // One line per site, with the url padded to 36 columns. complexity and passLength are printed
    // as JSON text whatever their type.
    for (const Json& site : member(result, "data"))
        out << "    " << std::left << std::setw(36) << member(site, "url").get<std::string>() << " uid "
            << member(site, "uid").get<std::string>() << ", complexity " << json_text(member(site, "complexity"))
            << ", length " << json_text(member(site, "passLength")) << "\n";
}

// The uid of the first site whose url is `url`, or "" when there is none.
std::string uid_of(const Json& sites, const std::string& url) {
    // Sites without a string uid are passed over. A url that is not found gives "", which
    // password_gen then sends as its body.
    for (const Json& site : sites)
        if (member(site, "url") == url && member(site, "uid").is_string()) return member(site, "uid");
    return "";
}

// Always returns false, so each interrupt check can return it directly as the walk's result.
bool stopped(std::ostream& out) {
    out << "\n  interrupted\n";
    return false;
}

// Passes `ok` through, so a step can report and return in one expression.
bool expect(std::ostream& out, bool ok, const char* what) {
    if (!ok) out << "  unexpected answer: " << what << "\n";
    return ok;
}

}  // namespace

bool walk_through(std::ostream& out, bool (*interrupted)()) {
    try {
        // Every step begins with this check, so Ctrl-C takes effect between steps as well as
        // during the sign-in.
        if (interrupted()) return stopped(out);
        Json request = {{"header", "sync"}};
        print_request(out, 1, "sync: the service asks the sync service (127.0.0.1:7704) for the storage root",
                      request);
        std::string answer = call_service(request, CallHeaders{});
        out << "  answer:  " << answer << "\n";
        // A plain-text answer, compared exactly.
        if (!expect(out, answer == "SyncFinished", "expected SyncFinished")) return false;

        if (interrupted()) return stopped(out);
        request = {{"header", "sync_status"}};
        print_request(out, 2, "sync_status: is a storage root with an index in place?", request);
        answer = call_service(request, CallHeaders{});
        out << "  answer:  " << answer << "\n";
        if (!expect(out, answer == "SyncStatusSuccess", "expected SyncStatusSuccess")) return false;

        if (interrupted()) return stopped(out);
        request = {{"header", "images_req"}, {"body", kDemoAccount}};
        print_request(out, 3, "images_req: select the account and fetch its grid of cells", request);
        answer = call_service(request, CallHeaders{});
        Json parsed;
        // The temporary from shortened(answer) lives until the end of this full expression, which
        // is long enough for expect to print it.
        if (!expect(out, try_parse_json(answer, parsed) && parsed.is_object(), shortened(answer).c_str()))
            return false;
        print_matrix_answer(out, parsed);

        if (interrupted()) return stopped(out);
        // Sends the same positions that provision_demo_store gave to add_account and to each
        // add_site.
        request = {{"header", "login_gen"}, {"body", {{"data", {{"folder", kDemoFolder}, {"pass", demo_cells()}}}}}};
        print_request(out, 4, "login_gen: sign in with the picked grid positions", request);
        // Only this step runs through call_with_progress.
        answer = call_with_progress(out, request, interrupted);
        Json result;
        if (!expect(out, try_parse_json(answer, result) && member(result, "data").is_array(), answer.c_str()))
            return false;
        print_sign_in_answer(out, result);
        // A reference into `result`, which lives to the end of the try block, so step 6 can still
        // read it.
        const Json& sites = member(result, "data");

        if (interrupted()) return stopped(out);
        request = {{"header", "find_login"}, {"body", "shop"}};
        print_request(out, 5, "find_login: which stored logins have a url matching the pattern?", request);
        answer = call_service(request, CallHeaders{});
        out << "  answer:  " << answer << "\n";
        // Only the start of the answer is checked: a JSON array whose first element is an object.
        if (!expect(out, answer.starts_with("[{"), "expected a list of matches")) return false;

        if (interrupted()) return stopped(out);
        out << "\n[6/7] password_gen: derive a site's password anew from its record\n";
        // These three urls are the store's complexity 1 site, its complexity 3 site, and its
        // chosen-password site.
        for (const char* url : {"https://my-shop-login.example.com", "https://bank.example.net",
                                "https://forum.example.com"}) {
            request = {{"header", "password_gen"}, {"body", uid_of(sites, url)}};
            out << "  " << url << "\n  request: " << json_text(request) << "\n";
            answer = call_service(request, CallHeaders{});
            // Passed through printable, so raw control bytes in a derived password are not written
            // to the terminal as they are.
            out << "  answer:  " << printable(answer) << "\n";
            if (!expect(out, answer.starts_with("{\"email\""), "expected a password answer")) return false;
        }

        if (interrupted()) return stopped(out);
        request = {{"header", "logout"}};
        print_request(out, 7, "logout: forget the secrets and the site list", request);
        answer = call_service(request, CallHeaders{});
        out << "  answer:  " << answer << "\n";
        // The last step's check becomes the walk's result.
        return expect(out, answer == "logged_out", "expected logged_out");
    } catch (const CallFailure& failure) {
        out << "\n  the call failed: " << failure.what() << "\n";
        return false;
    }
}

}  // namespace gridkey::tool
