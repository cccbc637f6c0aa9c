// Changing one site of an account's list: its texts or password settings
// (edit-site), a new password (rotate), or the site gone (remove-site). The
// site is the first record with the uid given, the one password_gen answers
// for; every other record stays exactly as it was, in its place.
//
// A change that alters the password (complexity, length, mask, salt) first
// keeps the previous settings in the record's `...Old` members. Each call
// opens the account with the cells under the store's lock and saves the list
// in one change (tools/store/opened_account.h). One thread; failures throw
// std::runtime_error and change no file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "tools/store/opened_account.h"

namespace gridkey::tool {

// What to change; what is not given stays.
struct SiteEdit {
    std::optional<std::string> url, email, phone, username;
    std::optional<std::int64_t> complexity;  // 1 to 3
    std::optional<std::uint64_t> length;     // 1 to 128
    std::optional<std::string> pass;         // a mask text; "0" for none
    std::optional<std::string> password;     // a chosen password, reached through a computed mask
};

// Throws unless the edit changes something and its values are sound: texts
// in UTF-8, a url not empty, complexity and length in range, and not both a
// mask and a chosen password. With `password_to_come` the chosen password
// is still to be read, and counts as a change.
void check_edit(const SiteEdit& edit, bool password_to_come = false);

struct ChangedSite {
    Json record;           // the site as it is now (as it was, for a removal)
    std::string password;  // its password now, as password_gen answers it (empty for a removal)
    std::uint64_t extension_ver = 0;
};

ChangedSite edit_site(const AccountAccess& access, const std::vector<std::uint64_t>& cells, const std::string& uid,
                      const SiteEdit& edit, const StepHook& before_step = {});

// A fresh salt and no mask: a new derived password of the same complexity
// and length (a chosen password becomes a derived one).
ChangedSite rotate_site(const AccountAccess& access, const std::vector<std::uint64_t>& cells, const std::string& uid,
                        const StepHook& before_step = {});

ChangedSite remove_site(const AccountAccess& access, const std::vector<std::uint64_t>& cells, const std::string& uid,
                        const StepHook& before_step = {});

}  // namespace gridkey::tool
