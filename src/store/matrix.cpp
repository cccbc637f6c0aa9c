/*
 * Reads an account's matrix file for one grid size and picks single cells out of its base64Grid
 * list.
 */
#include "store/matrix.h"

#include "store/json_file.h"
#include "store/paths.h"

namespace gridkey::store {

Json read_matrix(std::string_view settings_folder, std::uint64_t grid) {
    return read_json_file(matrix_path(settings_folder, grid), "matrix file");
}

const std::string* matrix_cell(const Json& matrix, std::uint64_t position) {
    const Json& cells = member(matrix, "base64Grid");
    // Each case that would index out of range or read a non-string returns nullptr instead of
    // abandoning; the returned pointer stays valid only as long as `matrix` lives.
    if (!cells.is_array() || position >= cells.size() || !cells[position].is_string()) return nullptr;
    return &cells[position].get_ref<const std::string&>();
}

}  // namespace gridkey::store
