// The storage root named by ./path.txt and the paths into it.
//
// Paths are composed by plain concatenation: nothing is trimmed, normalised
// or percent-decoded, so a root ending in "/" gives doubled slashes and a
// root ending in a line feed carries it into every path. The root is read
// afresh at every call; nothing is cached. Blocking file calls; callers
// serialise them (the service holds its request lock). Failures abandon the
// request (common/abandoned.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gridkey::store {

bool path_file_exists();

// The whole of ./path.txt, verbatim. Missing, unreadable or non-UTF-8
// abandons the request.
std::string read_storage_root();

// Creates ./path.txt if needed and replaces its whole content.
void write_storage_root(std::string_view root);

std::string index_path(std::string_view root);                                    // R/index.json
std::string account_folder(std::string_view root, std::string_view account_id);   // R/accounts/U/dat/
std::string settings_folder(std::string_view root, std::string_view account_id);  // account folder + settings/
std::string profile_path(std::string_view settings);                              // settings + profile.json
std::string matrix_path(std::string_view settings, std::uint64_t grid);           // settings + 8matrix.json
std::string credentials_path(std::string_view settings);                          // settings + credentials.json
// The account folder already ends in "/", so this path holds "//" on purpose.
std::string folder_profile_path(std::string_view account_folder, std::string_view folder);

// One folder name: not empty, not "." or "..", no "/", "\", ":" or NUL.
bool is_valid_account_id(std::string_view account_id);

}  // namespace gridkey::store
