/*
 * Maps each command word to its handler through one constant table. find_command searches it
 * linearly, and the first equal word wins; command_table exposes the same table as a span.
 */
#include "requests/command_table.h"

#include <array>

#include "requests/sign_in_commands.h"
#include "requests/site_commands.h"
#include "requests/sync_commands.h"

namespace gridkey::requests {
namespace {

// A word listed twice would only ever find its first entry.
constexpr std::array kCommands{
    CommandEntry{"sync", run_sync},
    CommandEntry{"sync_status", run_sync_status},
    CommandEntry{"profile_req", run_profile_req},
    CommandEntry{"images_req", run_images_req},
    CommandEntry{"login_gen", run_login_gen},
    CommandEntry{"login_check", run_login_check},
    CommandEntry{"logout", run_logout},
    CommandEntry{"data_version", run_data_version},
    CommandEntry{"find_login", run_find_login},
    CommandEntry{"password_gen", run_password_gen},
};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view header) {
    for (const auto& entry : kCommands)
        if (entry.word == header) return &entry;
    return nullptr;
}

}  // namespace gridkey::requests
