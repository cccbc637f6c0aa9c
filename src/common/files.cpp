/*
 * Wraps POSIX and stream file calls so that each failure abandons the request with an "Err:
 * <what>: ..." diagnostic; reading loads the whole file and refuses text that is not valid UTF-8,
 * and read_json_file parses what read_text_file returns.
 */
#include "common/files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/abandoned.h"
#include "common/utf8.h"

namespace gridkey {

bool path_exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string read_text_file(const std::string& path, std::string_view what) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) abandon("Err: " + std::string(what) + ": " + std::strerror(errno));
    std::string content;
    bool failed = false;
    // Sized by fstat so a large file is read in one call; the loop still
    // handles short reads and files that grow or shrink meanwhile.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        // One spare byte lets the read that reports end of file find room without a doubling: a
        // 100-byte file fills 100 of 101 bytes, then read returns 0.
        content.resize(static_cast<std::size_t>(info.st_size) + 1);
    } else {
        content.resize(4096);
    }
    std::size_t used = 0;
    for (;;) {
        if (used == content.size()) content.resize(content.size() * 2);
        const ssize_t got = ::read(fd, content.data() + used, content.size() - used);
        // An interrupted read is retried; any other error still leaves the loop, so the descriptor
        // is closed before abandoning.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        used += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (failed) abandon("Err: " + std::string(what) + ": read failed");
    // Drops the spare or doubled capacity, keeping only the bytes read.
    content.resize(used);
    if (!is_valid_utf8(content)) abandon("Err: " + std::string(what) + ": not UTF-8 text");
    return content;
}

Json read_json_file(const std::string& path, std::string_view what) {
    return parse_json(read_text_file(path, what), what);
}

void write_whole_file(const std::string& path, std::string_view content, std::string_view what) {
    // Cleared so a leftover errno from earlier calls is not reported; if opening fails with errno
    // still zero, EACCES is named instead.
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) abandon("Err: " + std::string(what) + ": " + std::strerror(errno ? errno : EACCES));
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    file.flush();
    if (!file) abandon("Err: " + std::string(what) + ": write failed");
}

}  // namespace gridkey
