// The notification-area icon with a popup menu, one implementation per OS.
//
// One thread owns a Tray and makes every call on it, in this order: create,
// set the icon, add menu items, wait. Each operation throws TrayError when it
// cannot do its part; destroying the Tray (always on the owning thread)
// removes the icon and frees only what exists. Menu actions run on the owning
// thread, inside wait_for_tray_messages.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace gridkey::platform {

class TrayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Tray;  // defined by the OS-specific implementation
struct TrayDeleter {
    void operator()(Tray* tray) const;
};
using TrayHandle = std::unique_ptr<Tray, TrayDeleter>;

// Shows an icon without an image and an empty popup menu, opened by a left or
// right click on the icon. Throws when there is no desktop to show it on.
TrayHandle create_tray();

// Loads the icon image (64 x 64) from an .ico file; a relative path is
// resolved against the working directory.
void set_tray_icon_from_file(Tray& tray, const std::string& ico_path);

// Appends a text entry to the menu; choosing it runs `action`.
void add_tray_menu_item(Tray& tray, const std::string& text, std::function<void()> action);

// Blocks, running the action of each chosen menu item, until the tray's
// window has gone; throws when that is because the display was lost.
void wait_for_tray_messages(Tray& tray);

}  // namespace gridkey::platform
