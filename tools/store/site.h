// Adding a site to an account's encrypted site list: the list is opened with
// the user's cells exactly as a sign-in opens it, the new record is added and
// both layers are sealed again under fresh nonce sources.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "tools/store/account.h"
#include "tools/store/transaction.h"

namespace gridkey::tool {

inline constexpr std::int64_t kDefaultComplexity = 1;
inline constexpr std::uint64_t kDefaultLength = 20;
inline constexpr std::uint64_t kMaxLength = 128;

struct NewSite {
    std::string root;
    std::string id;
    std::vector<std::uint64_t> cells;
    std::string folder = kDefaultFolder;
    std::optional<std::string> key_folder;  // searched instead of the removable drives
    std::string url;
    std::string email;
    std::string phone;
    std::string username;
    std::int64_t complexity = kDefaultComplexity;  // 1 hexadecimal, 2 digest of digest, 3 byte characters
    std::optional<std::uint64_t> length;           // default kDefaultLength, kMaxLength with `password`
    std::string pass = "0";                        // a mask text, "0" for none
    std::optional<std::string> password;           // the password to reach through a computed mask
};

struct AddedSite {
    std::string uid;
    std::uint64_t extension_ver = 0;
};

// Fresh random values for a new site record: its uid, and a salt (also the
// fresh salt a rotation draws).
std::string fresh_uid();
std::string fresh_site_salt();

// The record's `...Old` members set to the current password settings of
// `before`: a changed site keeps its previous password there, and a new
// site, which has none, repeats its own (`before` is then the record).
void keep_as_previous(Json& record, const Json& before);

// Throws std::runtime_error (or Abandoned from the shared readers) on bad
// input, cells or a hardware key that do not open the list, or a failed
// write; in every such case no file has been changed. Holds the store's lock
// from reading the list to writing it, so concurrent runs add their sites
// one after the other. The site list and the profile change together or not
// at all (store/transaction.h; `before_step` is its test seam).
AddedSite add_site(const NewSite& site, const StepHook& before_step = {});

}  // namespace gridkey::tool
