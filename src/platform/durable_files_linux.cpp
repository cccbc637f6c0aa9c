/*
 * Linux durable-file steps as thin POSIX calls: each failure becomes a runtime_error built from
 * the step, the path and strerror, and write_new_file pairs exclusive creation with fsync.
 */
#include "platform/durable_files.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gridkey::platform {
namespace {

[[noreturn]] void fail(const std::string& step, const std::string& path, int error) {
    throw std::runtime_error(step + " " + path + ": " + std::strerror(error));
}

// Loops because write may store fewer bytes than asked; an interrupted call is retried.
void write_all(int fd, std::string_view content, const std::string& path) {
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("cannot write", path, errno);
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void write_new_file(const std::string& path, std::string_view content) {
    // O_EXCL makes an existing path fail instead of being overwritten; the 0600 mode is further
    // narrowed by the umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot create", path, errno);
    // On a write or flush failure the descriptor is closed before rethrowing, and the file stays
    // on disk.
    try {
        write_all(fd, content, path);
        if (::fsync(fd) != 0) fail("cannot flush", path, errno);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) fail("cannot close", path, errno);
}

void rename_replacing(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) fail("cannot replace", to, errno);
}

void flush_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("cannot open folder", folder, errno);
    const int result = ::fsync(fd);
    // errno is saved before close, which could overwrite it.
    const int error = errno;
    ::close(fd);
    if (result != 0) fail("cannot flush folder", folder, error);
}

void create_private_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0) fail("cannot create the folder", path, errno);
}

void remove_file(const std::string& path) {
    // A missing file is not an error.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail("cannot remove", path, errno);
}

}  // namespace gridkey::platform
