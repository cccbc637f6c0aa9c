#include "platform/file_lock.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace gridkey::platform {

struct LockedFile {
    int fd = -1;
};

void LockedFileDeleter::operator()(LockedFile* file) const {
    ::close(file->fd);  // releases the lock
    delete file;
}

FileLock lock_file(const std::string& path) {
    // flock, not fcntl: an fcntl lock belongs to the process, so a second
    // lock from another thread would succeed and any close of the file
    // anywhere in the process would drop it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open the lock file " + path);
    FileLock lock{new LockedFile{fd}};
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "cannot lock " + path);
    }
    return lock;
}

}  // namespace gridkey::platform
