// The service's per-user working folder: it holds path.txt, which the
// service writes, and icon.ico, which the tray shows. Blocking file calls;
// throws std::filesystem::filesystem_error when the folder cannot be made.
#pragma once

#include <string>

namespace gridkey::tool {

// Makes `<state_folder>/gridkey` (only its owner may enter one it creates)
// and puts a copy of `icon` there unless an identical one is already in
// place, so that an upgrade's new icon shows. A missing `icon` leaves the
// folder without one: the service then runs without a tray icon.
// Returns the folder's path.
std::string prepare_working_folder(const std::string& state_folder, const std::string& icon);

}  // namespace gridkey::tool
