#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace gridkey::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long a killed child may take to be reaped before a helper thread
// takes over the wait: a child stuck in the kernel (a hung drive) cannot die
// until its system call returns, and the caller must not wait for that.
constexpr std::chrono::milliseconds kReapGrace{100};

std::optional<std::string> find_program(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view directory = rest.substr(0, colon);
        if (directory.starts_with('/')) {
            std::string candidate = std::string(directory) + "/" + program;
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

// Owns a spawn's file actions and attributes for the length of one call.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;

    explicit SpawnSetup(int output_pipe) {
        posix_spawn_file_actions_init(&actions);
        // The pipe first: if it landed on descriptor 0 or 2 (a parent started
        // with those closed), the null device must not replace it before the
        // copy is made.
        posix_spawn_file_actions_adddup2(&actions, output_pipe, STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        // Signals the parent ignores stay ignored across exec; the helper
        // gets the defaults instead.
        sigset_t all;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setsigdefault(&attributes, &all);
        // A group of its own, so that a timeout also ends whatever it started.
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// Whether the child has exited (and is reaped); false if it still runs.
bool reaped(pid_t child) {
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) return true;
        if (done == 0) return false;
        if (errno != EINTR) return true;  // ECHILD: someone else reaped it
    }
}

bool wait_until(pid_t child, Clock::time_point deadline) {
    while (!reaped(child)) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void kill_and_reap(pid_t child) {
    ::kill(-child, SIGKILL);
    if (wait_until(child, Clock::now() + kReapGrace)) return;
    try {
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child stays a zombie until the process ends.
    }
}

int poll_timeout_ms(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60'000));
}

// Reads the pipe to its end; the outcome is `finished` when the end was
// reached in time.
CaptureOutcome read_all(int pipe, std::string& output, Clock::time_point deadline) {
    char buffer[4096];
    for (;;) {
        if (Clock::now() >= deadline) return CaptureOutcome::timed_out;
        pollfd ready{pipe, POLLIN, 0};
        const int polled = ::poll(&ready, 1, poll_timeout_ms(deadline));
        if (polled < 0 && errno != EINTR) return CaptureOutcome::failed;
        if (polled <= 0) continue;
        const ssize_t n = ::read(pipe, buffer, sizeof buffer);
        if (n == 0) return CaptureOutcome::finished;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return CaptureOutcome::failed;
        }
        output.append(buffer, static_cast<std::size_t>(n));
        if (output.size() > kMaxCapturedOutput) return CaptureOutcome::failed;
    }
}

}  // namespace

CapturedOutput capture_output(const std::string& program, const std::vector<std::string>& arguments,
                              std::chrono::milliseconds time_limit) {
    const Clock::time_point deadline = Clock::now() + time_limit;
    const std::optional<std::string> path = find_program(program);
    if (!path) return {CaptureOutcome::not_started, {}};

    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return {CaptureOutcome::not_started, {}};

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    int spawned = 0;
    {
        SpawnSetup setup(pipe_ends[1]);
        spawned = ::posix_spawn(&child, path->c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
    }
    ::close(pipe_ends[1]);
    if (spawned != 0) {
        ::close(pipe_ends[0]);
        return {CaptureOutcome::not_started, {}};
    }

    CapturedOutput result;
    result.outcome = read_all(pipe_ends[0], result.output, deadline);
    ::close(pipe_ends[0]);
    // Output complete is not yet an answer: the child must also have exited.
    if (result.outcome == CaptureOutcome::finished && !wait_until(child, deadline)) {
        result.outcome = CaptureOutcome::timed_out;
    }
    if (result.outcome != CaptureOutcome::finished) {
        kill_and_reap(child);
        result.output.clear();
    }
    return result;
}

}  // namespace gridkey::platform
