#include "common/files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "common/abandoned.h"
#include "common/utf8.h"

namespace gridkey {

bool path_exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string read_text_file(const std::string& path, std::string_view what) {
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) abandon("Err: " + std::string(what) + ": " + std::strerror(errno ? errno : ENOENT));
    std::string content;
    // The stream library reports some read errors (a folder of that name) by
    // throwing its own exception, which must not escape the request.
    try {
        content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        abandon("Err: " + std::string(what) + ": read failed");
    }
    if (file.bad()) abandon("Err: " + std::string(what) + ": read failed");
    if (!is_valid_utf8(content)) abandon("Err: " + std::string(what) + ": not UTF-8 text");
    return content;
}

Json read_json_file(const std::string& path, std::string_view what) {
    return parse_json(read_text_file(path, what), what);
}

void write_whole_file(const std::string& path, std::string_view content, std::string_view what) {
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) abandon("Err: " + std::string(what) + ": " + std::strerror(errno ? errno : EACCES));
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    file.flush();
    if (!file) abandon("Err: " + std::string(what) + ": write failed");
}

}  // namespace gridkey
