#include "tools/store/site.h"

#include <limits>
#include <stdexcept>

#include "platform/files.h"
#include "common/json.h"
#include "common/utf8.h"
#include "store/json_file.h"
#include "store/paths.h"
#include "tools/store/password_mask.h"
#include "tools/store/random.h"
#include "tools/store/root.h"
#include "tools/store/sign_in.h"
#include "tools/store/transaction.h"
#include "store/credential_writer.h"

namespace gridkey::tool {
namespace {

constexpr std::size_t kUidBytes = 16;
constexpr std::size_t kSiteSaltBytes = 16;

void check_site(const NewSite& site) {
    if (!store::is_valid_account_id(site.id)) {
        throw std::runtime_error("not a valid account ID (not empty, \".\" or \"..\"; no / \\ or :)");
    }
    check_folder_name(site.folder);
    if (site.complexity < 1 || site.complexity > 3) throw std::runtime_error("--complexity must be 1, 2 or 3");
    if (site.length && (*site.length < 1 || *site.length > kMaxLength)) {
        throw std::runtime_error("--length must be from 1 to " + std::to_string(kMaxLength));
    }
    for (const std::string* text : {&site.url, &site.email, &site.phone, &site.username, &site.pass}) {
        if (!is_valid_utf8(*text)) throw std::runtime_error("site texts must be UTF-8");
    }
    if (site.url.empty()) throw std::runtime_error("--url must not be empty");
}

std::vector<std::string> picked_cells(const Json& matrix, const std::vector<std::uint64_t>& cells) {
    if (cells.empty()) throw std::runtime_error("--cells needs at least one cell position");
    const Json& grid = member(matrix, "base64Grid");
    if (!grid.is_array()) throw std::runtime_error("the matrix file has no base64Grid list");
    std::vector<std::string> strings;
    for (const std::uint64_t cell : cells) {
        if (cell >= grid.size() || !grid[cell].is_string()) {
            throw std::runtime_error("cell " + std::to_string(cell) + " is not in the account's matrix");
        }
        strings.push_back(grid[cell]);
    }
    return strings;
}

Json new_record(const NewSite& site, std::uint64_t length) {
    const std::string salt = random_hex(kSiteSaltBytes);
    // A new site has no earlier password, so its old settings are its current ones.
    return Json{{"uid", random_hex(kUidBytes)},
                {"url", site.url},
                {"email", site.email},
                {"phone", site.phone},
                {"username", site.username},
                {"passLength", length},
                {"passLengthOld", length},
                {"complexity", site.complexity},
                {"complexityOld", site.complexity},
                {"pass", site.pass},
                {"passOld", site.pass},
                {"salt", salt},
                {"saltOld", salt}};
}

void set_mask(Json& record, const std::string& mask) {
    record["pass"] = mask;
    record["passOld"] = mask;
}

}  // namespace

AddedSite add_site(const NewSite& site, const StepHook& before_step) {
    check_site(site);
    require_store(site.root);
    // Held from reading the list to writing it back: a second run waits and
    // then reads the list with this run's site in it.
    const platform::FileLock lock = lock_store(site.root);
    const std::string account_folder = store::account_folder(site.root, site.id);
    const std::string settings = store::settings_folder(site.root, site.id);
    if (!platform::path_exists(settings)) throw std::runtime_error("no account " + site.id + " in " + site.root);

    const std::string profile_path = store::profile_path(settings);
    Json profile = store::read_json_file(profile_path, "profile.json");
    const std::uint64_t grid = require_unsigned(member(profile, "grid"), "the profile's grid");
    const std::uint64_t version = require_unsigned(member(profile, "extensionVer"), "the profile's extensionVer");
    if (version == std::numeric_limits<std::uint64_t>::max()) throw std::runtime_error("extensionVer cannot grow");
    const Json matrix = store::read_json_file(store::matrix_path(settings, grid), "matrix file");
    std::vector<std::string> cell_list = picked_cells(matrix, site.cells);

    const std::string key = look_up_hardware_key(account_folder, site.folder, site.key_folder);
    if (key == "fail") {
        throw std::runtime_error("account " + site.id + " needs its hardware key: plug in the drive or pass --key-dir");
    }
    if (key != "0") cell_list.push_back(key);

    const StoreSecrets secrets = derive_store_secrets(cell_list, profile);
    std::optional<Json> records = open_site_records(settings, secrets);
    if (!records) {
        throw std::runtime_error("these cells (or this hardware key) do not open the site list of account " + site.id +
                                 "; nothing was changed");
    }
    if (records->is_null()) *records = Json::array();
    if (!records->is_array()) throw std::runtime_error("the site list holds no list of sites");

    Json record = new_record(site, site.length.value_or(site.password ? kMaxLength : kDefaultLength));
    if (site.password) {
        Json unmasked = record;
        set_mask(unmasked, "0");
        set_mask(record, password_mask(derived_site_password(unmasked, secrets.hash_two), *site.password));
        if (derived_site_password(record, secrets.hash_two) != *site.password) {
            throw std::runtime_error("the computed mask does not give the chosen password; nothing was changed");
        }
    }
    const std::string uid = record["uid"];
    records->push_back(std::move(record));

    const store::SealedSiteList sealed = store::seal_site_list(*records, secrets.hash_three, secrets.hash_one);
    store::set_credential_members(profile, sealed);
    profile["extensionVer"] = version + 1;

    // The service opens these two only as a pair: they change together.
    apply_together(site.root,
                   {replace_file(store::credentials_path(settings), json_text(sealed.credentials)),
                    replace_file(profile_path, json_text(profile))},
                   before_step);
    return {uid, version + 1};
}

}  // namespace gridkey::tool
