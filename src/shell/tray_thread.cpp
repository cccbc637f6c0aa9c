#include "shell/tray_thread.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include "platform/process_exit.h"
#include "platform/tray.h"

namespace gridkey::shell {
namespace {

void report(const std::string& why) {
    // One write, so the line is not interleaved with the workers' output;
    // flushed because the Windows runtime buffers stderr when it is a file.
    const std::string line = "tray: " + why + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void run_tray() noexcept {
    try {
        platform::TrayHandle tray = platform::create_tray();
        platform::set_tray_icon_from_file(*tray, "icon.ico");
        // Ends at once: the service holds nothing that needs saving, and
        // running destructors would race the HTTP workers.
        platform::add_tray_menu_item(*tray, "Quit", [] { platform::end_process_at_once(0); });
        platform::wait_for_tray_messages(*tray);
        report("the tray window has closed");
    } catch (const std::exception& failure) {
        report(failure.what());
    } catch (...) {
        report("unexpected failure");
    }
}

}  // namespace

bool start_tray_thread() {
    try {
        std::thread(run_tray).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace gridkey::shell
