// The tray on Windows: a hidden window on a thread of its own owns the
// notification icon and the popup menu, and reports chosen items over a
// channel to the thread that owns the Tray, which runs their actions.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
#include <shellapi.h>

#include "platform/tray.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace gridkey::platform {

namespace {

// With the window handle, this identifies the one notification icon in every Shell_NotifyIconW
// call; icon_data fills in both.
constexpr UINT icon_id = 1;
// Sent to the window procedure for mouse events on the icon; the mouse message itself arrives in
// the low word of lparam, where window_procedure looks for it.
constexpr UINT icon_callback = WM_USER + 1;
constexpr int icon_size = 64;
// Registered once per process; a later create_tray meets ERROR_CLASS_ALREADY_EXISTS and reuses it.
constexpr wchar_t window_class[] = L"gridkey.tray";

// Chosen menu indices on their way from the window thread to the owner.
struct Channel {
    std::mutex mutex;  // guards everything below
    std::condition_variable changed;
    // Item IDs in the order they were chosen; the window thread pushes them and
    // wait_for_tray_messages pops them.
    std::deque<UINT> chosen;
    // Set by run_window as its last step, whether setup failed or the message loop ended;
    // wait_for_tray_messages returns once this is set and chosen is empty.
    bool window_ended = false;
};

}  // namespace

// Two threads share it: the window thread writes window and menu before it fulfils create_tray's
// promise and reads menu afterwards, while icon, next_index and actions are only touched by the
// thread that owns the handle.
struct Tray {
    HWND window = nullptr;  // owned by the window thread
    HMENU menu = nullptr;
    HICON icon = nullptr;
    // Items are only ever appended, so this is both the next item's position and its ID. After two
    // items it is 2.
    UINT next_index = 0;
    std::map<UINT, std::function<void()>> actions;
    std::thread window_thread;
    Channel channel;
};

namespace {

// Counts the UTF-16 units first, then converts into a buffer of that size. MB_ERR_INVALID_CHARS
// makes bad UTF-8 count as 0, which is refused. Empty text returns early because its length of 0
// would read as that failure.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) throw TrayError("text is not valid UTF-8");
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), length);
    return wide;
}

// LoadImageW looks for a relative file name in the program's own folder
// before the working folder; the icon is the working folder's.
std::wstring in_working_folder(const std::wstring& path) {
    // With no buffer the call returns the size needed, counting the terminating NUL. A relative
    // "icon.ico" becomes the working folder joined with "icon.ico".
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    // A success leaves out the NUL, so it is below size; a result of size or more means the buffer
    // was too small. Either way the name falls back to what was given.
    if (written == 0 || written >= size) return path;
    full.resize(written);
    return full;
}

NOTIFYICONDATAW icon_data(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = icon_id;
    return data;
}

// Runs on the window thread, and TrackPopupMenu does not return until an item is chosen or the
// menu is dismissed. Because of MNS_NOTIFYBYPOS, a choice comes back as WM_MENUCOMMAND.
void open_menu(HWND window, HMENU menu) {
    POINT cursor{};
    GetCursorPos(&cursor);
    // Without this the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window);
    TrackPopupMenu(menu, 0, cursor.x, cursor.y, 0, window, nullptr);
}

// WM_NCCREATE is the first message carrying CreateWindowExW's last argument, the Tray. Storing it
// in GWLP_USERDATA lets later messages find it; messages before that see null.
LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* tray = reinterpret_cast<Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case icon_callback:
        if (tray && (LOWORD(lparam) == WM_LBUTTONUP || LOWORD(lparam) == WM_RBUTTONUP)) {
            open_menu(window, tray->menu);
        }
        return 0;
    case WM_MENUCOMMAND:
        if (tray) {
            // With MNS_NOTIFYBYPOS, wparam is the item's position and lparam its menu. The
            // position is turned back into the ID that add_tray_menu_item gave; the result is -1
            // when the item has none.
            const UINT id = GetMenuItemID(reinterpret_cast<HMENU>(lparam), static_cast<int>(wparam));
            if (id != static_cast<UINT>(-1)) {
                std::lock_guard lock(tray->channel.mutex);
                tray->channel.chosen.push_back(id);
                tray->channel.changed.notify_one();
            }
        }
        return 0;
    // Ends the GetMessageW loop in run_window, which then sets window_ended.
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

// Builds window, icon and menu; returns what failed, or an empty text.
std::string set_up_window(Tray& tray) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_type{};
    window_type.cbSize = sizeof window_type;
    window_type.lpfnWndProc = window_procedure;
    window_type.hInstance = instance;
    window_type.lpszClassName = window_class;
    if (!RegisterClassExW(&window_type) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return "cannot register the tray window class";
    }
    // &tray reaches WM_NCCREATE as lpCreateParams. The window is never shown.
    tray.window = CreateWindowExW(0, window_class, L"gridkey", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  instance, &tray);
    if (!tray.window) return "cannot create the tray window";

    NOTIFYICONDATAW data = icon_data(tray.window);
    data.uFlags = NIF_MESSAGE;  // no NIF_TIP: the icon has no tooltip
    data.uCallbackMessage = icon_callback;
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return "cannot add the notification icon";

    tray.menu = CreatePopupMenu();
    if (!tray.menu) return "cannot create the tray menu";
    MENUINFO info{};
    info.cbSize = sizeof info;
    info.fMask = MIM_STYLE | MIM_APPLYTOSUBMENUS;
    // Choices then arrive as WM_MENUCOMMAND carrying the item's position, instead of WM_COMMAND.
    info.dwStyle = MNS_NOTIFYBYPOS;
    if (!SetMenuInfo(tray.menu, &info)) return "cannot set up the tray menu";
    return {};
}

// The window is created on the same thread that pumps its messages. On a setup failure the window
// is removed here, but a menu that was already made is left for TrayDeleter.
void run_window(Tray& tray, std::promise<std::string> ready) {
    std::string failure = set_up_window(tray);
    const bool ok = failure.empty();
    if (!ok && tray.window) {
        NOTIFYICONDATAW data = icon_data(tray.window);
        Shell_NotifyIconW(NIM_DELETE, &data);
        DestroyWindow(tray.window);
        tray.window = nullptr;
    }
    // From here create_tray returns, and the owner uses the Tray alongside this thread.
    ready.set_value(std::move(failure));
    if (ok) {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // Reached on every path, so an owner blocked in wait_for_tray_messages always wakes.
    std::lock_guard lock(tray.channel.mutex);
    tray.channel.window_ended = true;
    tray.channel.changed.notify_all();
}

}  // namespace

// The icon is removed here, and the window is closed on its own thread. Default WM_CLOSE handling
// destroys the window, which ends the loop. The join comes before the menu and icon are freed,
// because the window thread may still be using them.
void TrayDeleter::operator()(Tray* tray) const {
    if (tray->window) {
        NOTIFYICONDATAW data = icon_data(tray->window);
        Shell_NotifyIconW(NIM_DELETE, &data);
        // The window belongs to its own thread, so it is asked to close there.
        PostMessageW(tray->window, WM_CLOSE, 0, 0);
    }
    if (tray->window_thread.joinable()) tray->window_thread.join();
    if (tray->menu) DestroyMenu(tray->menu);
    if (tray->icon) DestroyIcon(tray->icon);
    delete tray;
}

TrayHandle create_tray() {
    TrayHandle tray{new Tray};
    std::promise<std::string> ready;
    std::future<std::string> result = ready.get_future();
    try {
        // std::ref hands the thread the Tray inside the handle, whose address stays fixed for the
        // thread's whole life.
        tray->window_thread = std::thread(run_window, std::ref(*tray), std::move(ready));
    } catch (const std::system_error&) {
        throw TrayError("cannot start the tray window thread");
    }
    const std::string failure = result.get();
    if (!failure.empty()) throw TrayError(failure);
    return tray;
}

void set_tray_icon_from_file(Tray& tray, const std::string& ico_path) {
    HICON icon = static_cast<HICON>(LoadImageW(nullptr, in_working_folder(widen(ico_path)).c_str(), IMAGE_ICON,
                                               icon_size, icon_size, LR_LOADFROMFILE));
    if (!icon) throw TrayError("cannot load the tray icon from " + ico_path);
    // The old icon is freed only once the new one has loaded, so a load failure keeps the current
    // icon.
    if (tray.icon) DestroyIcon(tray.icon);
    tray.icon = icon;
    NOTIFYICONDATAW data = icon_data(tray.window);
    data.uFlags = NIF_ICON;
    data.hIcon = icon;
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) throw TrayError("cannot set the tray icon");
}

void add_tray_menu_item(Tray& tray, const std::string& text, std::function<void()> action) {
    std::wstring label = widen(text);
    const UINT index = tray.next_index;
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
    item.fType = MFT_STRING;
    item.fState = MFS_ENABLED;
    item.wID = index;
    item.dwTypeData = label.data();
    // TRUE means index is a position; since it equals the item count, the item is appended.
    if (!InsertMenuItemW(tray.menu, index, TRUE, &item)) {
        throw TrayError("cannot add the tray menu item");
    }
    // Stored only after the insert succeeds, so a failure leaves actions and next_index unchanged.
    tray.actions[index] = std::move(action);
    ++tray.next_index;
}

void wait_for_tray_messages(Tray& tray) {
    std::unique_lock lock(tray.channel.mutex);
    for (;;) {
        tray.channel.changed.wait(lock, [&] {
            return !tray.channel.chosen.empty() || tray.channel.window_ended;
        });
        if (tray.channel.chosen.empty()) return;
        const UINT index = tray.channel.chosen.front();
        tray.channel.chosen.pop_front();
        // The lock is released while the action runs, so WM_MENUCOMMAND can still queue choices.
        // Choices 2 then 0 run in that order; queued choices still run after the window has ended.
        lock.unlock();
        if (auto action = tray.actions.find(index); action != tray.actions.end()) {
            action->second();
        }
        lock.lock();
    }
}

}  // namespace gridkey::platform
