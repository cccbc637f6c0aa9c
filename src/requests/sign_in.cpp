#include "requests/sign_in.h"

#include <future>
#include <optional>
#include <vector>

#include "common/abandoned.h"
#include "common/wipe.h"
#include "pass_gen/sign_in.h"
#include "platform/thread_priority.h"
#include "store/credential_reader.h"
#include "store/hardware_key.h"
#include "store/matrix.h"
#include "store/paths.h"
#include "store/profile.h"

namespace gridkey::requests {
namespace {

// Each picked position becomes the cell string at that position of the grid.
// An empty pick looks nothing up, so it needs no grid at all.
std::vector<std::string_view> picked_cells(const Json& picked, const Json& matrix) {
    std::vector<std::string_view> cells;
    cells.reserve(picked.size() + 1);
    for (const Json& position : picked) {
        if (!position.is_number_integer()) abandon("Err: picked position is not an integer");
        const std::string* cell =
            position.is_number_unsigned() ? store::matrix_cell(matrix, position.get<std::uint64_t>()) : nullptr;
        if (cell == nullptr) abandon("Err: picked position is outside the grid");
        cells.push_back(*cell);
    }
    return cells;
}

// On a thread of its own whose priority is lowered first; the slow hash's
// threads inherit it. So on a machine with few cores the HTTP workers
// (/share_key, the cross-origin answers) go first, while the request thread,
// and with it every other command, keeps its normal priority.
// The result goes straight to the caller's variable, and the thread wipes the
// stack its frames used before it ends, as the thread's stack outlives it.
pass_gen::SignInSecrets derive_below_workers(const pass_gen::SignInInput& input) {
    std::variant<pass_gen::SignInSecrets, pass_gen::Fault> derived;
    auto derivation = std::async(std::launch::async, [&input, &derived] {
        struct WipeStackAtEnd {
            ~WipeStackAtEnd() { wipe_stack_below(kDerivationStackBytes); }
        } const wiped;
        platform::lower_this_thread_priority();
        derived = pass_gen::derive_sign_in_secrets(input);
    });
    derivation.get();  // rethrows a failure of the derivation
    if (const auto* fault = std::get_if<pass_gen::Fault>(&derived)) abandon(std::string(pass_gen::describe(*fault)));
    return std::get<pass_gen::SignInSecrets>(std::move(derived));
}

// Members in name order, as every written object has them.
std::string sign_in_answer(const SignIn& result) {
    std::string answer = "{\"data\":";
    answer += result.sites.text;
    answer += ",\"extension_ver\":" + std::to_string(result.extension_ver);
    answer += ",\"hash_one\":" + json_text(Json(result.secrets.hash_one));
    answer += ",\"hash_three\":" + json_text(Json(result.secrets.hash_three));
    answer += ",\"hash_two\":" + json_text(Json(result.secrets.hash_two));
    answer += '}';
    return answer;
}

SignIn refused(SignIn::Outcome outcome, const char* answer) {
    SignIn result;
    result.outcome = outcome;
    result.answer = answer;
    return result;
}

}  // namespace

SignIn sign_in(std::string_view root, std::string_view account_id, const Json& input) {
    const std::string settings = store::settings_folder(root, account_id);
    const store::AccountProfile profile = store::read_account_profile(settings);
    const Json matrix =
        store::read_matrix(settings, required(profile.grid, "Err: profile grid is not an unsigned integer"));

    const Json& picked = member(input, "pass");
    if (!input.is_object() || !picked.is_array()) abandon("Err: login_gen data.pass is not an array");
    std::vector<std::string_view> cells = picked_cells(picked, matrix);
    const std::string& folder = require_string(member(input, "folder"), "sign-in folder");

    const store::HardwareKey key = store::look_up_hardware_key(folder, store::account_folder(root, account_id));
    if (key.kind == store::HardwareKey::Kind::missing) return refused(SignIn::Outcome::usb_fail, "usb_fail");
    if (key.kind == store::HardwareKey::Kind::found) cells.push_back(key.text);

    const pass_gen::SignInSecrets secrets =
        derive_below_workers({cells, profile.mask_one_text, profile.mask_two_text, profile.salt_text});
    std::optional<store::SiteList> sites =
        store::open_site_list(settings, profile, secrets.hash_three, secrets.hash_one);
    if (!sites) return refused(SignIn::Outcome::incorrect, "incorrect");

    SignIn result;
    result.outcome = SignIn::Outcome::signed_in;
    result.extension_ver = required(profile.extension_ver, "profile extensionVer is not an unsigned integer");
    result.secrets = {secrets.hash_one, secrets.hash_two, secrets.hash_three};
    result.sites = std::move(*sites);
    result.answer = sign_in_answer(result);
    return result;
}

}  // namespace gridkey::requests
