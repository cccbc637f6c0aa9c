// The key file of a removable drive, written for the accounts that need a
// hardware key.
#pragma once

#include <string>

namespace gridkey::tool {

// `drive_folder`/.velk_usbstorage_key.json, the name the service looks for.
std::string key_file_path(const std::string& drive_folder);

struct KeyFileUpdate {
    std::string path;
    std::string content;   // the whole new key file
    std::string key_text;  // the account's fresh key
};

// The key file with a fresh random key for `account_id`: a new file, or the
// existing one extended (an existing entry of the same account gets the new
// key in place, so it stays the first match). Nothing is written here.
// Throws std::runtime_error for an existing file that is not
// {"accounts":[...]}.
KeyFileUpdate prepare_key_file(const std::string& drive_folder, const std::string& account_id);

}  // namespace gridkey::tool
