// The tray icon's own thread: icon, one-entry menu, "Quit".
#pragma once

namespace gridkey::shell {

// Starts the tray thread and returns at once. The thread is never joined;
// whatever fails on it ends that thread only. Returns false only when the
// thread itself could not be created.
bool start_tray_thread();

}  // namespace gridkey::shell
