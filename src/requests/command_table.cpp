#include "requests/command_table.h"

#include <array>

#include "requests/sign_in_commands.h"
#include "requests/site_commands.h"
#include "requests/sync_commands.h"

namespace gridkey::requests {
namespace {

constexpr std::array kCommands{
    CommandEntry{"sync", handle_sync},
    CommandEntry{"sync_status", handle_sync_status},
    CommandEntry{"profile_req", handle_profile_req},
    CommandEntry{"images_req", images_req},
    CommandEntry{"login_gen", login_gen},
    CommandEntry{"login_check", login_check},
    CommandEntry{"logout", logout},
    CommandEntry{"data_version", data_version},
    CommandEntry{"find_login", find_login},
    CommandEntry{"password_gen", password_gen},
};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view header) {
    for (const auto& entry : kCommands)
        if (entry.word == header) return &entry;
    return nullptr;
}

}  // namespace gridkey::requests
