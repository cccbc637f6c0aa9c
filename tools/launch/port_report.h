// What the service's fixed port says about gridkey for the person at hand:
// free, served by their own gridkey, or held by something that keeps their
// gridkey out. The launcher and `gridkey autostart status` say it alike.
// Pure functions over the holder the system reported.
#pragma once

#include <optional>
#include <string>

#include "platform/port_holder.h"

namespace gridkey::tool {

enum class PortState {
    free,
    ours,              // the person's own gridkey serves it
    other_program,     // another program of the person's holds it
    other_user,        // another user's program holds it: this person's extension is refused
    unknown_holder,    // the system does not say who holds it
};

struct PortReport {
    PortState state = PortState::free;
    std::string sentence;  // one plain sentence for the person
};

PortReport describe_port(const std::optional<platform::PortHolder>& holder);

}  // namespace gridkey::tool
