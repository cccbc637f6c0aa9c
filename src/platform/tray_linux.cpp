// The tray on Linux, as the service sees it: the desktop libraries live in a
// module beside the executable (platform/tray_module.h), loaded only when
// there is a display to show an icon on. Without a display, or without the
// module, create_tray fails like any other tray failure and the service
// serves on with nothing of the desktop mapped.
#include "platform/tray.h"

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <system_error>

#include <dlfcn.h>

#include "platform/tray_module.h"

namespace gridkey::platform {

struct Tray {
    const GridkeyTrayModule* module = nullptr;
    GridkeyTray* tray = nullptr;
    std::deque<std::function<void()>> actions;  // stays put: the module holds pointers
};

namespace {

constexpr std::size_t kMessageSize = 512;

// The module's toolkit only speaks X11 (XWayland on a Wayland desktop).
bool has_display() {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

std::filesystem::path own_folder() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) throw TrayError("cannot find the service's own folder: " + error.message());
    return executable.parent_path();
}

const GridkeyTrayModule& load_module() {
    const std::string path = (own_folder() / kTrayModuleFile).string();
    // Never unloaded: the toolkit registers types and threads that cannot go.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) throw TrayError(std::string("cannot load the tray module: ") + ::dlerror());
    using Entry = const GridkeyTrayModule* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(library, kTrayModuleEntry));
    const GridkeyTrayModule* module = entry ? entry() : nullptr;
    if (!module || module->version != kTrayModuleVersion) {
        throw TrayError("the tray module " + path + " belongs to another build");
    }
    return *module;
}

void run_action(void* context) { (*static_cast<std::function<void()>*>(context))(); }

}  // namespace

void TrayDeleter::operator()(Tray* tray) const {
    if (tray->tray) tray->module->destroy(tray->tray);
    delete tray;
}

TrayHandle create_tray() {
    if (!has_display()) throw TrayError("no display to show the tray icon on");
    const GridkeyTrayModule& module = load_module();
    char message[kMessageSize] = "";
    TrayHandle tray{new Tray};
    tray->module = &module;
    tray->tray = module.create(message, sizeof message);
    if (!tray->tray) throw TrayError(message);
    return tray;
}

void set_tray_icon_from_file(Tray& tray, const std::string& ico_path) {
    char message[kMessageSize] = "";
    if (!tray.module->set_icon_from_file(tray.tray, ico_path.c_str(), message, sizeof message)) {
        throw TrayError(message);
    }
}

void add_tray_menu_item(Tray& tray, const std::string& text, std::function<void()> action) {
    tray.actions.push_back(std::move(action));
    char message[kMessageSize] = "";
    if (!tray.module->add_menu_item(tray.tray, text.c_str(), run_action, &tray.actions.back(), message,
                                    sizeof message)) {
        throw TrayError(message);
    }
}

void wait_for_tray_messages(Tray& tray) {
    char message[kMessageSize] = "";
    if (!tray.module->wait_for_messages(tray.tray, message, sizeof message)) throw TrayError(message);
}

}  // namespace gridkey::platform
