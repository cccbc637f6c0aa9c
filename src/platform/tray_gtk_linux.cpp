// The Linux tray module (libgridkey_tray.so): an application indicator on
// GTK 3, which registers a StatusNotifierItem where the desktop has a watcher
// and otherwise docks an XEmbed icon. Everything runs on the thread that owns
// the tray: the GTK main loop is the wait, and a chosen item's action runs
// from its signal. Only gridkey_tray_module is exported; failures inside are
// exceptions, turned into messages at the boundary (platform/tray_module.h).
#include "platform/tray_module.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

struct GridkeyTray {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    std::filesystem::path icon_folder;  // private, holds the converted icon
    // Stays put: GTK holds pointers to the elements.
    std::deque<std::pair<void (*)(void*), void*>> actions;
};

namespace {

struct TrayError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr int icon_size = 64;
constexpr int tray_niceness = 10;
constexpr const char* icon_name = "gridkey-tray";

// Set once the X connection has failed; from then on no GTK or X call may be
// made, because each would only fail again.
std::atomic<bool> display_lost{false};

// Xlib's default handlers end the process when the X server goes away; the
// tray must end alone, so both handlers stop the main loop and return.
int on_x_io_error(Display*) {
    display_lost = true;
    gtk_main_quit();
    return 0;
}

void on_x_io_error_exit(Display*, void*) {
    display_lost = true;
    gtk_main_quit();
}

void watch_for_display_loss() {
    // GDK installs its own exiting handler while it opens the display, so
    // ours must come after gtk_init_check.
    XSetIOErrorHandler(on_x_io_error);
    if (GdkDisplay* display = gdk_display_get_default(); display && GDK_IS_X11_DISPLAY(display)) {
        XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(display), on_x_io_error_exit, nullptr);
    }
}

bool open_display() {
    static std::atomic<bool> opened{false};
    if (opened) return !display_lost;
    // Linux keeps a nice value per thread: the desktop set-up (about 40 ms
    // of processor time) then yields to the service's own start-up on a
    // busy machine instead of delaying the first answer.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), tray_niceness);
    // GTK would otherwise call setlocale for the whole process while the
    // service's other threads are running.
    gtk_disable_setlocale();
    // The lost-display handling and the XEmbed fallback are X11 only.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return false;
    watch_for_display_loss();
    // The indicator and its menu export each open the shared session-bus
    // connection asynchronously; opening it here first, once, keeps them
    // from racing to create it (under load the indicator then sometimes
    // never registered). The reference is kept for the life of the process.
    // Without a session bus this fails and the indicator docks an XEmbed
    // icon instead.
    g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    opened = true;
    return true;
}

// The service ends through quick_exit (platform/process_exit.h), which runs
// no destructor, so the icon's folder would outlive every run; a quick-exit
// handler takes it away. One tray per process: the paths are written once,
// before the handler is registered, and are plain buffers so that the
// handler needs nothing else to be alive.
char folder_to_remove[PATH_MAX];
char png_to_remove[PATH_MAX];
std::atomic<bool> files_to_remove{false};

void remove_icon_files() {
    if (!files_to_remove.exchange(false)) return;
    ::unlink(png_to_remove);
    ::rmdir(folder_to_remove);
}

void remove_icon_files_at_quick_exit(const std::filesystem::path& folder, const std::string& png) {
    static std::once_flag registered;
    if (png.size() >= sizeof png_to_remove) return;
    std::call_once(registered, [&] {
        std::snprintf(folder_to_remove, sizeof folder_to_remove, "%s", folder.c_str());
        std::snprintf(png_to_remove, sizeof png_to_remove, "%s", png.c_str());
        files_to_remove = true;
        std::at_quick_exit(remove_icon_files);
    });
}

std::filesystem::path make_private_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path base = runtime && *runtime ? runtime : g_get_tmp_dir();
    std::string name = (base / "gridkey-tray-XXXXXX").string();
    if (!g_mkdtemp_full(name.data(), 0700)) {
        throw TrayError("cannot create a private folder for the tray icon");
    }
    return name;
}

void on_item_activated(GtkMenuItem*, gpointer data) {
    const auto* action = static_cast<std::pair<void (*)(void*), void*>*>(data);
    action->first(action->second);
}

void destroy_tray(GridkeyTray* tray) {
    if (!display_lost) {
        if (tray->indicator) {
            app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_PASSIVE);
            g_object_unref(tray->indicator);
        }
        if (tray->menu) {
            gtk_widget_destroy(tray->menu);
            g_object_unref(tray->menu);
        }
        // Let the indicator's hide and unregister reach the display and bus.
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
    // After a lost display the widgets are left alone: freeing them would
    // talk to the dead connection.
    if (!tray->icon_folder.empty()) {
        files_to_remove = false;
        std::error_code ignored;
        std::filesystem::remove_all(tray->icon_folder, ignored);
    }
    delete tray;
}

struct TrayDeleter {
    void operator()(GridkeyTray* tray) const { destroy_tray(tray); }
};

GridkeyTray* create_tray() {
    if (!open_display()) throw TrayError("no display to show the tray icon on");
    std::unique_ptr<GridkeyTray, TrayDeleter> tray{new GridkeyTray};
    tray->menu = gtk_menu_new();
    g_object_ref_sink(tray->menu);
    tray->indicator =
        app_indicator_new("gridkey", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!tray->indicator) throw TrayError("cannot create the tray indicator");
    app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
    app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
    return tray.release();
}

void set_tray_icon_from_file(GridkeyTray& tray, const std::string& ico_path) {
    GError* error = nullptr;
    GdkPixbuf* image =
        gdk_pixbuf_new_from_file_at_size(ico_path.c_str(), icon_size, icon_size, &error);
    if (!image) {
        g_clear_error(&error);
        throw TrayError("cannot load the tray icon from " + ico_path);
    }
    // The indicator names its icon by file, so the image goes to a PNG that
    // only this process can write.
    if (tray.icon_folder.empty()) tray.icon_folder = make_private_folder();
    const std::string png = (tray.icon_folder / (std::string(icon_name) + ".png")).string();
    remove_icon_files_at_quick_exit(tray.icon_folder, png);
    const bool saved = gdk_pixbuf_save(image, png.c_str(), "png", &error, nullptr);
    g_object_unref(image);
    if (!saved) {
        g_clear_error(&error);
        throw TrayError("cannot write the converted tray icon");
    }
    // Named through a search path, the form both the StatusNotifierItem
    // hosts and the XEmbed fallback look up.
    app_indicator_set_icon_theme_path(tray.indicator, tray.icon_folder.c_str());
    app_indicator_set_icon_full(tray.indicator, icon_name, "");
}

void add_tray_menu_item(GridkeyTray& tray, const char* text, void (*action)(void*), void* context) {
    tray.actions.emplace_back(action, context);
    GtkWidget* item = gtk_menu_item_new_with_label(text);
    g_signal_connect(item, "activate", G_CALLBACK(on_item_activated), &tray.actions.back());
    gtk_menu_shell_append(GTK_MENU_SHELL(tray.menu), item);
    gtk_widget_show(item);
    // The indicator exports its menu when it is set; set it again so the
    // exported copy holds the new item.
    app_indicator_set_menu(tray.indicator, GTK_MENU(tray.menu));
}

void wait_for_tray_messages() {
    if (display_lost) throw TrayError("the display has gone");
    gtk_main();
    if (display_lost) throw TrayError("the display has gone");
}

void put_message(const char* message, char* error, std::size_t error_size) {
    if (error_size > 0) std::snprintf(error, error_size, "%s", message);
}

// Runs one operation; its failure becomes a message for the caller.
template <typename Operation>
bool reported(char* error, std::size_t error_size, Operation operation) {
    try {
        operation();
        return true;
    } catch (const std::exception& failure) {
        put_message(failure.what(), error, error_size);
    } catch (...) {
        put_message("unexpected failure", error, error_size);
    }
    return false;
}

const GridkeyTrayModule kModule = {
    gridkey::platform::kTrayModuleVersion,
    [](char* error, std::size_t error_size) -> GridkeyTray* {
        GridkeyTray* tray = nullptr;
        reported(error, error_size, [&] { tray = create_tray(); });
        return tray;
    },
    [](GridkeyTray* tray, const char* ico_path, char* error, std::size_t error_size) {
        return reported(error, error_size, [&] { set_tray_icon_from_file(*tray, ico_path); });
    },
    [](GridkeyTray* tray, const char* text, void (*action)(void*), void* context, char* error,
       std::size_t error_size) {
        return reported(error, error_size, [&] { add_tray_menu_item(*tray, text, action, context); });
    },
    [](GridkeyTray*, char* error, std::size_t error_size) {
        return reported(error, error_size, [] { wait_for_tray_messages(); });
    },
    [](GridkeyTray* tray) {
        if (tray) destroy_tray(tray);
    },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const GridkeyTrayModule* gridkey_tray_module() { return &kModule; }
