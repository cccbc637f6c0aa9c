#include "tools/demo/command.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/helper_process.h"
#include "platform/stop_requests.h"
#include "platform/utf8_path.h"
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
    std::string pictures;
    bool no_serve = false;
};

// A helper process the demo started itself, and so must stop again.
struct Started {
    const char* name;
    platform::Helper process;
};

// The installed layout beside a checkout's or a copied folder's: programs
// in bin/, the service in libexec/gridkey/, the data in share/gridkey/.
fs::path installed_data_folder() { return platform::utf8_path(platform::own_folder()) / ".." / "share" / "gridkey"; }

// A program next to this one, or the service where the package installs it.
std::string sibling_program(const char* name) {
    const fs::path own = platform::utf8_path(platform::own_folder());
    const fs::path beside = own / platform::executable_file_name(name);
    const fs::path installed = own / ".." / "libexec" / "gridkey" / platform::executable_file_name(name);
    return platform::utf8_text(!fs::exists(beside) && fs::exists(installed) ? installed : beside);
}

std::optional<fs::path> find_icon(const std::string& given) {
    if (!given.empty()) return platform::utf8_path(given);
    const fs::path own = platform::utf8_path(platform::own_folder());
    for (const fs::path& candidate :
         {fs::current_path() / "resources" / "icon.ico", own / ".." / "resources" / "icon.ico",
          own / "icon.ico",  // the folder a Windows user copies
          installed_data_folder() / "icon.ico"})
        if (fs::exists(candidate)) return candidate;
    return std::nullopt;
}

// The demo grid's pictures: the folder given, or else demo-pictures beside
// the icon (resources/ of a checkout, or the folder a Windows user copies).
std::optional<fs::path> find_pictures(const std::string& given, const std::string& icon_option) {
    if (!given.empty()) return platform::utf8_path(given);
    if (const auto icon = find_icon(icon_option)) {
        const fs::path beside = icon->parent_path() / "demo-pictures";
        if (fs::is_directory(beside)) return beside;
    }
    return std::nullopt;
}

// Where the browser extension is and how to load it: its source folder in a
// checkout (extension/ beside resources/), and the packs that
// scripts/package-extension.sh writes beside this program (build/extension/).
void print_extension_place(std::ostream& out) {
    const fs::path own = platform::utf8_path(platform::own_folder());
    std::optional<fs::path> source, packs;
    for (const fs::path& candidate : {fs::current_path() / "extension", own / ".." / "extension"})
        if (!source && fs::exists(candidate / "manifest.json")) source = fs::weakly_canonical(candidate);
    for (const fs::path& candidate :
         {own / "extension", fs::current_path() / "build" / "extension", installed_data_folder()})
        if (!packs && fs::exists(candidate / "gridkey-chromium.zip")) packs = fs::weakly_canonical(candidate);
    if (source) {
        out << "The browser extension is in " << platform::utf8_text(*source) << ":\n"
            << "  Chromium: chrome://extensions, turn on Developer mode, \"Load unpacked\", choose that folder.\n"
            << "  Firefox: about:debugging#/runtime/this-firefox, \"Load Temporary Add-on\", choose its manifest.json.\n";
    }
    if (packs) {
        out << (source ? "  Packed: " : "The browser extension, packed: ")
            << platform::utf8_text(*packs / "gridkey-chromium.zip") << " and "
            << platform::utf8_text(*packs / "gridkey-firefox.xpi") << " (see docs/extension.md).\n";
    }
    if (!source && !packs) out << "The browser extension and how to load it: docs/extension.md of the gridkey sources.\n";
}

std::optional<Started> start_sync_service(const fs::path& folder, const fs::path& root) {
    if (port_answers(kSyncPort)) {
        std::cout << "A sync service already answers on 127.0.0.1:" << kSyncPort
                  << "; the demo uses it (the sync step then names its storage root, not the demo's).\n";
        return std::nullopt;
    }
    const std::string log = platform::utf8_text(folder / "sync-serve.log");
    platform::Helper helper = platform::start_helper(sibling_program("gridkey"), {"sync-serve", platform::utf8_text(root)},
                                                     platform::utf8_text(folder), log);
    if (!wait_for_port(kSyncPort, *helper, kStartLimit)) {
        platform::stop_helper(*helper);
        // Another one may have taken the port between the look and the bind.
        if (port_answers(kSyncPort)) return start_sync_service(folder, root);
        throw std::runtime_error("gridkey sync-serve did not start; see " + log);
    }
    std::cout << "Started gridkey sync-serve for " << platform::utf8_text(root) << " (pid "
              << platform::helper_id(*helper) << ")\n";
    return Started{"gridkey sync-serve", std::move(helper)};
}

std::optional<Started> start_service(const fs::path& working, const std::string& icon_option) {
    if (port_answers(kServicePort)) {
        std::cout << "A service already answers on 127.0.0.1:" << kServicePort << "; the demo talks to it.\n";
        return std::nullopt;
    }
    fs::create_directories(working);
    if (const auto icon = find_icon(icon_option)) {
        // Removed first: with mingw-w64, GCC 12's copy_file fails with "File
        // exists" even when asked to overwrite.
        fs::remove(working / "icon.ico");
        fs::copy_file(*icon, working / "icon.ico");
    } else {
        std::cout << "No resources/icon.ico found (give --icon): the tray shows no icon.\n";
    }
    const std::string log = platform::utf8_text(working / "service.log");
    platform::Helper helper =
        platform::start_helper(sibling_program("gridkey-service"), {}, platform::utf8_text(working), log);
    if (!wait_for_port(kServicePort, *helper, kStartLimit)) {
        platform::stop_helper(*helper);
        if (port_answers(kServicePort)) return start_service(working, icon_option);
        throw std::runtime_error("gridkey-service did not start; see " + log);
    }
    std::cout << "Started gridkey-service in " << platform::utf8_text(working) << " (pid "
              << platform::helper_id(*helper) << ")\n";
    return Started{"gridkey-service", std::move(helper)};
}

void stop_all(std::vector<Started>& started) {
    for (auto it = started.rbegin(); it != started.rend(); ++it) {
        const int status = platform::stop_helper(*it->process);
        std::cout << "Stopped " << it->name << " (exit status " << status << ")\n";
    }
    started.clear();
}

// Latches: a request taken here must still end the walk at its next step.
bool stop_requested() { return platform::stop_requested(); }

int run_demo(const DemoOptions& options) {
    const fs::path folder = fs::absolute(platform::utf8_path(options.folder)).lexically_normal();
    const fs::path root = folder / "store";
    const fs::path working = folder / "service";
    std::vector<Started> started;
    try {
        // Ctrl-C here simply ends the demo: the store is marked complete only
        // at its end, so the next run starts it over.
        fs::create_directories(folder);
        const auto pictures = find_pictures(options.pictures, options.icon);
        provision_demo_store(platform::utf8_text(root),
                             pictures ? std::optional(platform::utf8_text(*pictures)) : std::nullopt, std::cout);

        // From here on the helpers must be stopped in order: requests to stop
        // are caught (no other thread exists yet) and taken at the next step.
        platform::catch_stop_requests();
        if (auto sync = start_sync_service(folder, root)) started.push_back(std::move(*sync));
        if (auto service = start_service(working, options.icon)) started.push_back(std::move(*service));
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
              << "Demo account \"" << kDemoAccount << "\": pick the cells at positions 5, 18, 43 and 60.\n";
    print_extension_place(std::cout);
    std::cout << "Press Ctrl-C to stop.\n" << std::flush;
    platform::wait_for_stop_request();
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
    command->add_option("--pictures", options->pictures, "Folder of the 64 pictures of the demo grid "
                                                         "(default: demo-pictures beside the icon)");
    command->add_flag("--no-serve", options->no_serve, "Stop the started helpers after the walk-through and exit");
    command->callback([options] { set_exit_status(run_demo(*options)); });
}

}  // namespace gridkey::tool
