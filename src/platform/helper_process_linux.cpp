/*
 * Starts helpers with posix_spawn and tracks each one by its pid. A helper is reaped with waitpid,
 * and its status is kept in the HelperProcess so that later calls read it instead of waiting
 * again. The listening check reads the kernel's TCP table for sockets on the port, then looks for
 * their inodes among the helper's descriptors under /proc. Stopping sends SIGTERM and blocks until
 * the helper is reaped.
 */
#include "platform/helper_process.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace gridkey::platform {

struct HelperProcess {
    pid_t pid = 0;
    // Set once waitpid has collected the helper. After that its pid may belong to another process,
    // so no later call waits on it or signals it.
    bool reaped = false;
    int status = 0;
};

void HelperProcessDeleter::operator()(HelperProcess* helper) const { delete helper; }

namespace {

// The inodes of the sockets listening on 127.0.0.1:`port`, from the
// kernel's table; with `owner`, only those of that user.
std::set<std::string> listening_sockets(std::uint16_t port, std::optional<uid_t> owner = std::nullopt) {
    char wanted[16];
    // The local column must equal this text: the loopback address as the kernel prints it, a
    // colon, and the port as four hex digits (port 8080 gives 1F90).
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    std::set<std::string> sockets;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // The first line is the column heading.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        // The state column must read 0A, and the uid is compared as the decimal text that the
        // table shows.
        if (local == wanted && state == "0A" && (!owner || uid == std::to_string(*owner)))
            sockets.insert("socket:[" + inode + "]");
    }
    return sockets;
}

}  // namespace

Helper start_helper(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& working_folder, const std::string& log_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // The actions run in order in the child: standard output is opened on the log first, so the
    // dup2 copies the log onto standard error.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());

    // A caller that waits for its stop signals blocks them; the helper must
    // not inherit that, or Ctrl-C would not stop it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn does not search PATH, so `program` must be a path.
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    return Helper{new HelperProcess{pid}};
}

std::uint32_t helper_id(const HelperProcess& helper) { return static_cast<std::uint32_t>(helper.pid); }

bool helper_has_ended(HelperProcess& helper) {
    // With WNOHANG, waitpid returns at once. Only a return equal to the pid means the helper was
    // reaped; 0 (still running) and -1 (error) both leave reaped false.
    if (!helper.reaped && ::waitpid(helper.pid, &helper.status, WNOHANG) == helper.pid) helper.reaped = true;
    return helper.reaped;
}

bool helper_listens_on(HelperProcess& helper, std::uint16_t port) {
    const std::set<std::string> sockets = listening_sockets(port);
    std::error_code error;
    // The error_code form does not throw. If the folder cannot be read for any reason other than
    // permission, the iterator is at its end, and the loop finds nothing.
    std::filesystem::directory_iterator descriptors("/proc/" + std::to_string(helper.pid) + "/fd", error);
    // The service makes itself undumpable, which hides its descriptors from
    // a caller that is not root: then a socket of this user on the port,
    // while the helper runs, is taken for the helper's.
    if (error == std::errc::permission_denied)
        return !helper_has_ended(helper) && !listening_sockets(port, ::geteuid()).empty();
    for (const auto& entry : descriptors) {
        // A socket's link reads like socket:[inode]. Links that cannot be read are skipped.
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && sockets.contains(target.string())) return true;
    }
    return false;
}

int stop_helper(HelperProcess& helper, std::chrono::milliseconds) {
    if (!helper.reaped) {
        ::kill(helper.pid, SIGTERM);
        // The wait is retried when a signal interrupts it. Any other failure returns -1 and leaves
        // the helper unreaped.
        while (::waitpid(helper.pid, &helper.status, 0) < 0)
            if (errno != EINTR) return -1;
        helper.reaped = true;
    }
    // A helper ended by a signal, including the SIGTERM just sent if it does not catch it, gives
    // -1.
    return WIFEXITED(helper.status) ? WEXITSTATUS(helper.status) : -1;
}

std::string own_folder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

std::string executable_file_name(std::string_view name) { return std::string(name); }

}  // namespace gridkey::platform
