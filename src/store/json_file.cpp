/*
 * Reads a whole file as text and parses it, labelling either failure with the same `what`.
 */
#include "store/json_file.h"

#include "platform/files.h"

namespace gridkey::store {

Json read_json_file(std::string_view path, std::string_view what) {
    return parse_json(platform::read_text_file(path, what), what);
}

}  // namespace gridkey::store
