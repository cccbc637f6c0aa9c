// Starts the tray the way the service does and then only waits: "Quit" in
// the tray menu is the one way out.
#include <windows.h>

#include "shell/tray_thread.h"

int main() {
    if (!gridkey::shell::start_tray_thread()) return 101;
    for (;;) Sleep(INFINITE);
}
