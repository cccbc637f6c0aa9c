#include "platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include <termios.h>
#include <unistd.h>

namespace gridkey::platform {
namespace {

// The signals that end a process at the terminal by default. Their handlers
// put the terminal back before the process ends.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Read by the signal handler, so written before the handlers go in.
termios saved_settings{};

extern "C" void restore_terminal_and_end(int signal_number) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
    // SA_RESETHAND has put the default action back; the raised signal is
    // delivered as soon as this handler returns, and ends the process.
    ::raise(signal_number);
}

// Echo off for its lifetime; everything is put back by the destructor.
class QuietTerminal {
public:
    QuietTerminal() {
        if (::tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
            throw std::system_error(errno, std::generic_category(), "cannot read the terminal's settings");
        }
        struct sigaction handler {};
        handler.sa_handler = restore_terminal_and_end;
        handler.sa_flags = SA_RESETHAND;
        sigemptyset(&handler.sa_mask);
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            ::sigaction(kEndingSignals[i], &handler, &previous_[i]);
        }
        termios quiet = saved_settings;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;  // the Enter key still moves to a new line
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
            const int error = errno;
            restore_handlers();
            throw std::system_error(error, std::generic_category(), "cannot turn the terminal's echo off");
        }
    }
    ~QuietTerminal() {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
        restore_handlers();
    }
    QuietTerminal(const QuietTerminal&) = delete;
    QuietTerminal& operator=(const QuietTerminal&) = delete;

private:
    void restore_handlers() {
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
        }
    }

    struct sigaction previous_[std::size(kEndingSignals)] {};
};

}  // namespace

bool standard_input_is_terminal() { return ::isatty(STDIN_FILENO) == 1; }

std::optional<std::string> read_unechoed_line(const std::string& prompt, std::size_t max_length) {
    const QuietTerminal quiet;
    std::fputs(prompt.c_str(), stderr);
    std::fflush(stderr);
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "cannot read from the terminal");
        }
        if (n == 0) {
            if (line.empty()) return std::nullopt;
            break;
        }
        if (c == '\n') break;
        if (line.size() == max_length) throw std::length_error("the line typed is too long");
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace gridkey::platform
