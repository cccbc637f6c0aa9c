#include "tools/demo/command.h"

#include <signal.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/demo/processes.h"
#include "tools/demo/store.h"
#include "tools/demo/walk.h"
#include "tools/protocol_client.h"
#include "common/wire.h"
#include "tools/subcommands.h"

namespace gridkey::tool {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kStartLimit{30};

struct DemoOptions {
    std::string folder = "gridkey-demo";
    std::string icon;
    bool no_serve = false;
};

// A helper process the demo started itself, and so must stop again.
struct Started {
    const char* name;
    pid_t pid;
};

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Latches: a signal taken here must still end the walk at its next step.
bool stop_requested() {
    static bool requested = false;
    const sigset_t set = stop_signals();
    const timespec now{0, 0};
    if (!requested) requested = sigtimedwait(&set, nullptr, &now) > 0;
    return requested;
}

std::optional<fs::path> find_icon(const std::string& given) {
    if (!given.empty()) return fs::path(given);
    const fs::path own = own_folder();
    for (const fs::path& candidate :
         {fs::current_path() / "resources" / "icon.ico", own / ".." / "resources" / "icon.ico"})
        if (fs::exists(candidate)) return candidate;
    return std::nullopt;
}

std::optional<Started> start_sync_service(const fs::path& folder, const fs::path& root) {
    if (port_answers(kSyncPort)) {
        std::cout << "A sync service already answers on 127.0.0.1:" << kSyncPort
                  << "; the demo uses it (the sync step then names its storage root, not the demo's).\n";
        return std::nullopt;
    }
    const pid_t pid = start_process((fs::path(own_folder()) / "gridkey").string(), {"sync-serve", root.string()},
                                    folder.string(), (folder / "sync-serve.log").string());
    if (!wait_for_port(kSyncPort, pid, kStartLimit)) {
        stop_process(pid);
        // Another one may have taken the port between the look and the bind.
        if (port_answers(kSyncPort)) return start_sync_service(folder, root);
        throw std::runtime_error("gridkey sync-serve did not start; see " + (folder / "sync-serve.log").string());
    }
    std::cout << "Started gridkey sync-serve for " << root.string() << " (pid " << pid << ")\n";
    return Started{"gridkey sync-serve", pid};
}

std::optional<Started> start_service(const fs::path& working, const std::string& icon_option) {
    if (port_answers(kServicePort)) {
        std::cout << "A service already answers on 127.0.0.1:" << kServicePort << "; the demo talks to it.\n";
        return std::nullopt;
    }
    fs::create_directories(working);
    if (const auto icon = find_icon(icon_option))
        fs::copy_file(*icon, working / "icon.ico", fs::copy_options::overwrite_existing);
    else
        std::cout << "No resources/icon.ico found (give --icon): the tray shows no icon.\n";
    const fs::path log = working / "service.log";
    const pid_t pid = start_process((fs::path(own_folder()) / "gridkey-service").string(), {}, working.string(),
                                    log.string());
    if (!wait_for_port(kServicePort, pid, kStartLimit)) {
        stop_process(pid);
        if (port_answers(kServicePort)) return start_service(working, icon_option);
        throw std::runtime_error("gridkey-service did not start; see " + log.string());
    }
    std::cout << "Started gridkey-service in " << working.string() << " (pid " << pid << ")\n";
    return Started{"gridkey-service", pid};
}

void stop_all(std::vector<Started>& started) {
    for (auto it = started.rbegin(); it != started.rend(); ++it) {
        const int status = stop_process(it->pid);
        std::cout << "Stopped " << it->name << " (exit status " << status << ")\n";
    }
    started.clear();
}

void wait_for_stop() {
    const sigset_t set = stop_signals();
    int signal_number = 0;
    sigwait(&set, &signal_number);
}

int run_demo(const DemoOptions& options) {
    const fs::path folder = fs::absolute(options.folder).lexically_normal();
    const fs::path root = folder / "store";
    const fs::path working = folder / "service";
    std::vector<Started> started;
    try {
        // Ctrl-C here simply ends the demo: the store is marked complete only
        // at its end, so the next run starts it over.
        fs::create_directories(folder);
        provision_demo_store(root.string(), std::cout);

        // From here on the helpers must be stopped in order: the signals are
        // blocked (no other thread exists yet) and taken by sigwait.
        const sigset_t set = stop_signals();
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        if (auto sync = start_sync_service(folder, root)) started.push_back(*sync);
        if (auto service = start_service(working, options.icon)) started.push_back(*service);
    } catch (const std::exception& failure) {
        std::cerr << "gridkey demo: " << failure.what() << "\n";
        stop_all(started);
        return 1;
    }

    const bool walked = walk_through(std::cout, stop_requested);
    if (!walked || options.no_serve) {
        std::cout << "\n" << (walked ? "The walk-through is complete." : "The walk-through stopped early.") << "\n";
        stop_all(started);
        return walked ? 0 : 1;
    }

    std::cout << "\nThe service serves on http://127.0.0.1:" << kServicePort << "; the browser extension fetches "
              << "/share_key there and sends its requests to /js_request.\n"
              << "Demo account \"" << kDemoAccount << "\": pick the cells at positions 5, 18, 43 and 60.\n"
              << "Press Ctrl-C to stop.\n"
              << std::flush;
    wait_for_stop();
    std::cout << "\n";
    stop_all(started);
    return 0;
}

}  // namespace

void add_demo_command(CLI::App& app) {
    auto options = std::make_shared<DemoOptions>();
    CLI::App* command = app.add_subcommand(
        "demo",
        "Provision a demo store in DIR/store, start gridkey sync-serve for it and gridkey-service (in DIR/service) "
        "unless they already run, walk through sync, sync_status, images_req, login_gen, find_login, password_gen "
        "and logout printing each request and answer, then keep serving until Ctrl-C. Exit status 0 when every "
        "step answered as expected, 1 otherwise.");
    command->add_option("DIR", options->folder, "Demo folder")->capture_default_str();
    command->add_option("--icon", options->icon, "Tray icon copied into the service's folder "
                                                 "(default: resources/icon.ico)");
    command->add_flag("--no-serve", options->no_serve, "Stop the started helpers after the walk-through and exit");
    command->callback([options] { set_exit_status(run_demo(*options)); });
}

}  // namespace gridkey::tool
