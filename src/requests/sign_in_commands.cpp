/*
 * Each command reads and writes the shared session through CommandContext and leaves its answer in
 * context.response. images_req sets session.user_id, which login_gen and data_version then use to
 * find the account's settings. login_gen and data_version fill or replace the secrets, site list
 * and loaded version, and sign-out clears all of them.
 */
#include "requests/sign_in_commands.h"

#include <string>

#include "common/abandoned.h"
#include "requests/sign_in.h"
#include "store/credential_reader.h"
#include "store/matrix.h"
#include "store/paths.h"
#include "store/profile.h"

namespace gridkey::requests {
namespace {

// Used when the loaded list can no longer be trusted: the whole session goes back to its
// signed-out form before the error word is answered.
void sign_out_with_error(CommandContext& context) {
    sign_out(context.session);
    context.response = "login_err";
}

}  // namespace

void run_images_req(CommandContext& context) {
    // Set first so that both early returns answer it.
    context.response = "AccountNotSet";
    const std::string root = store::read_storage_root();
    const std::string& account_id = require_string(member(context.request, "body"), "Err: images_req body");
    if (!store::is_valid_account_id(account_id)) return;

    const std::string settings = store::settings_folder(root, account_id);
    const store::AccountProfile profile = store::read_account_profile(settings);
    if (!profile.selectable) return;

    const std::uint64_t grid = required(profile.grid, "Err: profile grid is not an unsigned integer");
    const Json matrix = store::read_matrix(settings, grid);
    // Only reached after the profile and matrix were read, so a fault or a refusal above keeps the
    // earlier selection.
    context.session.user_id = account_id;
    context.response = "{\"matrix\":" + json_text(matrix) + ",\"matrix_size\":" + std::to_string(grid) + "}";
}

void run_login_gen(CommandContext& context) {
    Session& session = context.session;
    SignIn result = sign_in(store::read_storage_root(), session.user_id,
                            member(member(context.request, "body"), "data"));
    // Taken before the outcome check, so "usb_fail" and "incorrect" are answered too while the
    // session stays untouched.
    context.response = std::move(result.answer);
    if (result.outcome != SignIn::Outcome::signed_in) return;
    session.logged_in = true;
    session.secrets = std::move(result.secrets);
    session.sites = std::move(result.sites);
    session.extension_ver = result.extension_ver;
}

void run_login_check(CommandContext& context) { context.response = context.session.logged_in ? "true" : "false"; }

void run_logout(CommandContext& context) {
    sign_out(context.session);
    context.response = "logged_out";
}

void run_data_version(CommandContext& context) {
    context.response = "false";
    const std::string settings = store::settings_folder(store::read_storage_root(), context.session.user_id);
    const store::AccountProfile profile = store::read_account_profile(settings);
    const std::uint64_t stored = required(profile.extension_ver, "Err: profile extensionVer is not an unsigned integer");
    // As numbers: compared as text, a routine step from 9 to 10 would look
    // like a rollback and sign the user out.
    const std::uint64_t loaded = context.session.extension_ver;
    if (stored == loaded) return;
    // Example: with 10 loaded, a stored 9 signs out and a stored 11 reopens the list with the
    // session's current secrets.
    if (stored < loaded) return sign_out_with_error(context);

    const SessionSecrets& secrets = context.session.secrets;
    std::optional<store::SiteList> sites = store::open_site_list(settings, profile, secrets.hash_three, secrets.hash_one);
    if (!sites) return sign_out_with_error(context);
    context.session.sites = std::move(sites);
    // The session now holds the stored list: claiming the older version would
    // reopen it on every call and never follow a later rollback to it.
    context.session.extension_ver = stored;
}

}  // namespace gridkey::requests
