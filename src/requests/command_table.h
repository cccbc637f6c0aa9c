// The command words of /js_request and the function that runs each. A
// constant table; safe from any thread.
#pragma once

#include <span>
#include <string_view>

#include "requests/command.h"

namespace gridkey::requests {

struct CommandEntry {
    std::string_view word;
    CommandHandler run;  // nullptr while the command is not built: the answer stays "fail"
};

// Every word the service recognises, and no other.
std::span<const CommandEntry> command_table();

// The entry whose word equals `header` byte for byte, or nullptr.
const CommandEntry* find_command(std::string_view header);

}  // namespace gridkey::requests
