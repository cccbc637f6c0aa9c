/*
 * Linux file calls: a path holding a NUL byte is refused before any system call, OpenFile closes
 * its descriptor on leaving scope, and failures go through fail, which abandons with "Err: what:
 * reason".
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/abandoned.h"
#include "common/utf8.h"

namespace gridkey::platform {
namespace {

[[noreturn]] void fail(std::string_view what, std::string_view reason) {
    abandon("Err: " + std::string(what) + ": " + std::string(reason));
}

bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

class OpenFile {
public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

// stat follows symbolic links, so a link to nothing counts as absent.
bool path_exists(std::string_view path) {
    if (holds_nul(path)) return false;
    struct stat info {};
    return ::stat(std::string(path).c_str(), &info) == 0;
}

std::string read_text_file(std::string_view path, std::string_view what) {
    if (holds_nul(path)) fail(what, "the path holds a NUL byte");
    const OpenFile file(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd() < 0) fail(what, std::strerror(errno));
    // Sized by fstat so a large file is read in one call; the loop still
    // handles short reads and files that grow or shrink meanwhile.
    std::string content;
    struct stat info {};
    // Example: a 1000-byte file gets 1001 bytes, so the first read takes all 1000 and the next
    // returns 0 without any resize; pipes, empty or unsized files start at 4096.
    if (::fstat(file.fd(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        content.resize(static_cast<std::size_t>(info.st_size) + 1);
    } else {
        content.resize(4096);
    }
    std::size_t used = 0;
    for (;;) {
        // Doubles when full, so a file larger than expected still reads in few steps.
        if (used == content.size()) content.resize(content.size() * 2);
        const ssize_t got = ::read(file.fd(), content.data() + used, content.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(what, "read failed");
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    content.resize(used);
    // Checked after the whole read, so a file is rejected if any byte sequence in it is not UTF-8.
    if (!is_valid_utf8(content)) fail(what, "not UTF-8 text");
    return content;
}

void write_whole_file(std::string_view path, std::string_view content, std::string_view what) {
    if (holds_nul(path)) fail(what, "the path holds a NUL byte");
    // O_TRUNC drops the old content; a new file gets 0666 narrowed by the umask, an existing one
    // keeps its mode.
    const OpenFile file(::open(std::string(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.fd() < 0) fail(what, std::strerror(errno));
    while (!content.empty()) {
        const ssize_t written = ::write(file.fd(), content.data(), content.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) fail(what, "write failed");
        content.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace gridkey::platform
