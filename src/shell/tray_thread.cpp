#include "shell/tray_thread.h"

namespace gridkey::shell {

// No tray yet: the service runs without an icon.
bool start_tray_thread() { return true; }

}  // namespace gridkey::shell
