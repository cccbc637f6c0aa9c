// The few rules of desktop entry files that the autostart switch needs, as
// pure text functions. Only the [Desktop Entry] group is read or changed;
// every other line, comments and translations included, stays as it was.
#pragma once

#include <string>
#include <string_view>

namespace gridkey::tool {

// Whether a session would start this autostart entry: not when it says
// Hidden=true, nor when it says X-GNOME-Autostart-enabled=false (what GNOME's
// own settings write).
bool entry_starts(std::string_view entry);

// `entry` with Hidden=true in its [Desktop Entry] group, replacing any Hidden
// key there; an entry without that group gets one.
std::string hidden_entry(std::string_view entry);

}  // namespace gridkey::tool
