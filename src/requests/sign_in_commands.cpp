#include "requests/sign_in_commands.h"

#include <charconv>
#include <future>
#include <string>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "common/abandoned.h"
#include "common/files.h"
#include "crypt/credential_file.h"
#include "pass_gen/sign_in.h"
#include "requests/storage_root.h"

namespace gridkey::requests {
namespace {

const std::string& session_user(const Session& session) {
    return require_string(member(session, "userID"), "Err: session userID");
}

bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }
bool is_false(const Json& value) { return value.is_boolean() && !value.get<bool>(); }

// The four tests in their fixed order; a missing member or another type fails.
bool is_selectable(const Json& profile) {
    return is_true(member(profile, "account")) && is_true(member(profile, "config")) &&
           is_true(member(profile, "set")) && is_false(member(profile, "set_new_pass"));
}

std::uint64_t profile_grid(const Json& profile) { return require_unsigned(member(profile, "grid"), "Err: profile grid"); }

Json read_matrix(const std::string& settings, std::uint64_t grid) {
    return read_json_file(matrix_path(settings, grid), "matrix file");
}

// Each picked position becomes the cell string at that position of the grid.
void replace_positions(Json& picked, const Json& matrix) {
    const Json& cells = member(matrix, "base64Grid");
    if (!cells.is_array()) abandon("Err: matrix base64Grid is not an array");
    for (Json& position : picked) {
        if (!position.is_number_integer()) abandon("Err: picked position is not an integer");
        if (position.is_number_unsigned()) {
            const auto index = position.get<std::uint64_t>();
            if (index < cells.size() && cells[index].is_string()) {
                position = cells[index];
                continue;
            }
        }
        abandon("Err: picked position is outside the grid");
    }
}

std::uint64_t loaded_version(const Session& session) {
    const std::string& text = require_string(member(session, "extension_ver"), "Err: session extension_ver");
    std::uint64_t version = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty())
        abandon("Err: session extension_ver is not a decimal number");
    return version;
}

// The derivation runs on a thread of its own whose scheduling priority is
// lowered first; the Argon2id threads it starts inherit that priority. So on
// a machine with few cores the HTTP workers (/share_key, the cross-origin
// answers) go first, while the request thread itself, and with it every
// other command, keeps its normal priority: lowering is one-way for an
// unprivileged process, which is why the request thread is not lowered.
std::string sign_in_below_workers(const std::string& input_text, const std::string& folder) {
    auto derivation = std::async(std::launch::async, [&input_text, &folder] {
#ifdef __linux__
        constexpr int kDerivationNice = 10;
        // Per thread on Linux; a failure only leaves the normal priority.
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kDerivationNice);
#endif
        return pass_gen::sign_in(input_text, folder);
    });
    return derivation.get();  // rethrows an abandonment of the derivation
}

void sign_out(CommandContext& context) {
    context.session = signed_out_session();
    context.response = "login_err";
}

}  // namespace

void images_req(CommandContext& context) {
    context.response = "AccountNotSet";
    const std::string root = read_storage_root();
    const std::string& account_id = require_string(member(context.request, "body"), "Err: images_req body");
    if (!is_valid_account_id(account_id)) return;

    const std::string settings = settings_folder(root, account_id);
    const Json profile = read_json_file(profile_path(settings), "profile");
    if (!is_selectable(profile)) return;

    const std::uint64_t grid = profile_grid(profile);
    Json answer = Json::object();
    answer["matrix"] = read_matrix(settings, grid);
    answer["matrix_size"] = grid;
    context.session["userID"] = account_id;
    context.response = json_text(answer);
}

void login_gen(CommandContext& context) {
    const std::string root = read_storage_root();
    const std::string settings = settings_folder(root, session_user(context.session));
    const Json profile = read_json_file(profile_path(settings), "profile");
    const Json matrix = read_matrix(settings, profile_grid(profile));

    Json input = member(member(context.request, "body"), "data");
    if (!input.is_object() || !input["pass"].is_array()) abandon("Err: login_gen data.pass is not an array");
    replace_positions(input["pass"], matrix);
    const std::string input_text = json_text(input);

    // The root and the account are read afresh, as every use of them is.
    const std::string folder = account_folder(read_storage_root(), session_user(context.session));
    const std::string result_text = sign_in_below_workers(input_text, folder);
    context.response = result_text;
    if (result_text == "incorrect" || result_text == "usb_fail") return;

    const Json result = parse_json(result_text, "sign-in result");
    Session& session = context.session;
    session["loggedIn"] = true;
    for (const char* name : {"hash_one", "hash_two", "hash_three"})
        session[name] = require_string(member(result, name), std::string("Err: sign-in result ") + name);
    session["data"] = member(result, "data");
    session["extension_ver"] =
        std::to_string(require_unsigned(member(result, "extension_ver"), "Err: sign-in result extension_ver"));
}

void login_check(CommandContext& context) {
    context.response = "false";
    const Json& logged_in = member(context.session, "loggedIn");
    if (!logged_in.is_boolean()) abandon("Err: session loggedIn is not a boolean");
    if (logged_in.get<bool>()) context.response = "true";
}

void logout(CommandContext& context) {
    context.session = signed_out_session();
    context.response = "logged_out";
}

void data_version(CommandContext& context) {
    context.response = "false";
    const std::string root = read_storage_root();
    const Json profile =
        read_json_file(profile_path(settings_folder(root, session_user(context.session))), "profile");
    const std::uint64_t stored = require_unsigned(member(profile, "extensionVer"), "Err: profile extensionVer");
    // As numbers: compared as text, a routine step from 9 to 10 would look
    // like a rollback and sign the user out.
    const std::uint64_t loaded = loaded_version(context.session);
    if (stored == loaded) return;
    if (stored < loaded) return sign_out(context);

    const std::string settings = settings_folder(read_storage_root(), session_user(context.session));
    const std::string& hash_three = require_string(member(context.session, "hash_three"), "Err: session hash_three");
    const std::string& hash_one = require_string(member(context.session, "hash_one"), "Err: session hash_one");
    const crypt::OpenedText opened = crypt::open_credentials(settings, hash_three, hash_one);
    if (!opened.ok) return sign_out(context);

    context.session["data"] = parse_json(opened.text, "reloaded site list");
    // The session now holds the stored list: claiming the older version would
    // reopen it on every call and never follow a later rollback to it.
    context.session["extension_ver"] = std::to_string(stored);
}

}  // namespace gridkey::requests
