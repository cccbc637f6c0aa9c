// Provisioning of one account: matrix, profile, folder profile, an empty
// encrypted site list that opens only with the chosen cells, and the key
// file when a hardware key is required.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "tools/store/transaction.h"

namespace gridkey::tool {

// Folder profile name written when none is given; the extension sends it as
// the sign-in's `folder`.
inline constexpr const char* kDefaultFolder = "device";

// Random bytes per cell; their Base64 text is 4/3 as long.
inline constexpr std::size_t kCellBytes = 3000;

inline constexpr std::uint64_t kMaxGrid = 64;

struct NewAccount {
    std::string root;
    std::string id;
    std::uint64_t grid = 0;
    std::vector<std::uint64_t> cells;  // positions in the matrix, in picking order
    std::string folder = kDefaultFolder;
    std::optional<std::string> key_drive;  // folder that receives the key file
    // Folder of grid * grid image files whose bytes become the cells
    // (tools/store/pictures.h); without it the cells are random bytes.
    std::optional<std::string> pictures;
    std::size_t cell_bytes = kCellBytes;
};

// Throws std::runtime_error (or Abandoned from the shared file helpers) on
// bad input or a failed write. Holds the store's lock throughout. The key
// file, the account folder (complete, in one rename) and the index change
// together or not at all (store/transaction.h; `before_step` is its test
// seam). Returns whether the index lists the account (false: an index of
// other software, left as it was).
bool add_account(const NewAccount& account, const StepHook& before_step = {});

// Throws std::runtime_error unless `cells` are positions of a grid x grid
// matrix and there is at least one.
void check_cells(const std::vector<std::uint64_t>& cells, std::uint64_t grid);

// Throws std::runtime_error unless `folder` is one folder name inside the
// account folder.
void check_folder_name(const std::string& folder);

// Throws std::runtime_error unless `id` is a valid account ID.
void check_account_id(const std::string& id);

// `profile` with fresh masks and salt: the values a sign-in derives from
// besides the cells, drawn for a new account and for its new cells.
Json with_fresh_sign_in_values(Json profile);

}  // namespace gridkey::tool
