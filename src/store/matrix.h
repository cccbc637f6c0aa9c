// The matrix file of an account: the grid of cell strings the user picks
// from. Blocking; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"

namespace gridkey::store {

// The whole file, which `images_req` hands on. Missing, unreadable or not
// JSON abandons the request ("Err: matrix file: ...").
Json read_matrix(std::string_view settings_folder, std::uint64_t grid);

// The cell string at `position` of the matrix's `base64Grid`, or nullptr
// when there is no such list, the position is outside it or the element
// there is not a string.
const std::string* matrix_cell(const Json& matrix, std::uint64_t position);

}  // namespace gridkey::store
