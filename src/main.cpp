// gridkey-service: brings the service up in a fixed order and decides the
// exit status.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <boost/asio/io_context.hpp>

#include "crypt/service_key.h"
#include "platform/crash_dumps.h"
#include "platform/process_exit.h"
#include "platform/stop_requests.h"
#include "requests/session.h"
#include "shell/request_executor.h"
#include "shell/service.h"
#include "shell/tray_thread.h"

namespace {

constexpr int kFatalStartupStatus = 101;

// Neither the tray thread nor a request still running is waited for: the
// process ends at once.
[[noreturn]] void end_process(int status) { gridkey::platform::end_process_at_once(status); }

[[noreturn]] void fatal(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    end_process(kFatalStartupStatus);
}

}  // namespace

int main() {
    using namespace gridkey;
    // Before any secret exists: no core file and no same-user process may
    // read this one's memory.
    platform::keep_out_of_crash_dumps();
    // Each line reaches a redirected file at once: the Windows runtime would
    // otherwise buffer standard error when it is a file.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    try {
        // Stop requests are received from the start so that a stop during
        // key generation still ends with status 0.
        boost::asio::io_context control{1};
        const platform::StopRequestsHandle stop_requests = platform::stop_on_request(control);

        if (!shell::start_tray_thread()) fatal("failed to start the tray thread");

        shell::RequestExecutor executor(requests::signed_out_session());

        const crypt::PkeyPtr service_key = crypt::generate_service_key();
        if (!service_key) fatal("failed to generate a key");
        const std::string public_key_text = crypt::public_key_text(service_key.get());
        if (public_key_text.empty()) fatal("failed to encode the public key");

        // Only now, with the key in place, is the socket opened.
        end_process(shell::run_service(control, service_key.get(), public_key_text, executor));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "failed to start: %s\n", failure.what());
    } catch (...) {
        std::fprintf(stderr, "failed to start\n");
    }
    end_process(kFatalStartupStatus);
}
