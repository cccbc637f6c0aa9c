// New cells for an account, with every site password kept.
//
// The list is opened with the current cells; the profile gets fresh masks
// and a fresh salt, and the new cells (with the same hardware key) derive new
// secrets through the sign-in derivation. Site passwords come from the
// secret `hash_two`, so each record's mask is then chosen anew such that the
// new derivation gives the password the site had (password_fit.h), and the
// previous password kept in its `...Old` members likewise. Every password is
// checked with the service's own code, the list is sealed under the new
// secrets and opened again with them, and the profile and list are replaced
// together. The old cells then open nothing.
//
// One thread; holds the store's lock throughout. Failures throw
// std::runtime_error and change no file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/store/opened_account.h"

namespace gridkey::tool {

struct CellsChanged {
    std::size_t sites = 0;           // sites whose passwords were kept
    std::vector<std::string> notes;  // records that had no password to keep, left as they were
    std::uint64_t extension_ver = 0;
};

CellsChanged change_cells(const AccountAccess& access, const std::vector<std::uint64_t>& current_cells,
                          const std::vector<std::uint64_t>& new_cells, const StepHook& before_step = {});

}  // namespace gridkey::tool
