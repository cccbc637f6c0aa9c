// Who holds a listening TCP port on the loopback address. The service's port
// is fixed and serves one operating-system user only, so when it is taken the
// launcher and `gridkey autostart status` tell the person by whom.
//
// Callable from any thread. What the system does not let us see (another
// user's process, an account without a name) is left empty rather than
// failing; the port itself is always looked up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace gridkey::platform {

struct PortHolder {
    bool same_user = false;  // a process of the user this program runs as
    // The account's name, or "user ID 1001" when it has none; empty when the
    // system names no owner at all (Windows programs under Wine).
    std::string user;
    // The listening process and its program's file name ("gridkey-service"),
    // when the system shows them: on Linux for our own processes that let
    // themselves be looked into (the service does not), on Windows for our
    // own; for another user's only with administrator rights.
    std::optional<std::uint32_t> process;
    std::string program;
};

// The holder of a socket that listens on `port` of 127.0.0.1 (or of every
// address, which takes 127.0.0.1 too); nullopt when none does.
std::optional<PortHolder> loopback_port_holder(std::uint16_t port);

}  // namespace gridkey::platform
