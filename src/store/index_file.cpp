/*
 * Locates the root's index.json through index_path, then checks that it exists or returns its
 * whole text without parsing it.
 */
#include "store/index_file.h"

#include "platform/files.h"
#include "store/paths.h"

namespace gridkey::store {

bool index_exists(std::string_view root) { return platform::path_exists(index_path(root)); }

std::string read_index_text(std::string_view root) { return platform::read_text_file(index_path(root), "index.json"); }

}  // namespace gridkey::store
