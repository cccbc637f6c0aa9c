#include "requests/command_table.h"

#include <array>

#include "requests/sign_in_commands.h"

namespace gridkey::requests {
namespace {

constexpr std::array kCommands{
    CommandEntry{"sync", nullptr},
    CommandEntry{"sync_status", nullptr},
    CommandEntry{"profile_req", nullptr},
    CommandEntry{"images_req", nullptr},
    CommandEntry{"login_gen", nullptr},
    CommandEntry{"login_check", login_check},
    CommandEntry{"logout", logout},
    CommandEntry{"data_version", nullptr},
    CommandEntry{"find_login", nullptr},
    CommandEntry{"password_gen", nullptr},
};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view header) {
    for (const auto& entry : kCommands)
        if (entry.word == header) return &entry;
    return nullptr;
}

}  // namespace gridkey::requests
