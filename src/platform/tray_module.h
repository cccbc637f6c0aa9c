// The boundary between the service and its Linux tray module.
//
// The desktop libraries (GTK, the application indicator, X11: about 8 MiB
// resident) are linked only into the module, libgridkey_tray.so, which the
// service loads from its own folder once a display is known to exist. The
// boundary is plain C so that no exception or library type crosses it:
// every operation reports failure by its result and a message written into
// the caller's buffer (always NUL-terminated, cut to fit). The threading
// rules are those of platform/tray.h: one thread makes every call, and menu
// actions run on it inside wait_for_messages.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct GridkeyTray;  // the module's own state, opaque to the service

struct GridkeyTrayModule {
    std::uint32_t version;  // kTrayModuleVersion of the module's build

    // nullptr on failure.
    GridkeyTray* (*create)(char* error, std::size_t error_size);
    bool (*set_icon_from_file)(GridkeyTray* tray, const char* ico_path, char* error, std::size_t error_size);
    // `action(context)` runs when the item is chosen; `context` must outlive the tray.
    bool (*add_menu_item)(GridkeyTray* tray, const char* text, void (*action)(void* context), void* context,
                          char* error, std::size_t error_size);
    // Blocks until the tray's window has gone; false when the display was lost.
    bool (*wait_for_messages)(GridkeyTray* tray, char* error, std::size_t error_size);
    // Removes the icon and frees what exists; accepts what create returned.
    void (*destroy)(GridkeyTray* tray);
};

// The one symbol the module exports.
const GridkeyTrayModule* gridkey_tray_module();

}  // extern "C"

namespace gridkey::platform {

// Raised whenever the table above changes shape, so that a module left over
// from another build is refused instead of called wrongly.
inline constexpr std::uint32_t kTrayModuleVersion = 1;
inline constexpr const char* kTrayModuleEntry = "gridkey_tray_module";
inline constexpr const char* kTrayModuleFile = "libgridkey_tray.so";

}  // namespace gridkey::platform
