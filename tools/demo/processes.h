// Watching the helper processes the demo starts (the stand-in sync service
// and the service itself, platform/helper_process.h): whether something
// already listens on a port, and waiting until a helper does. One thread;
// nothing here throws but std::bad_alloc.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/helper_process.h"

namespace gridkey::tool {

// Whether a TCP connection to 127.0.0.1:`port` is accepted.
bool port_answers(std::uint16_t port);

// Waits until `helper` itself listens on 127.0.0.1:`port`, ends, or `limit`
// passes; true when it listens.
bool wait_for_port(std::uint16_t port, platform::HelperProcess& helper, std::chrono::milliseconds limit);

}  // namespace gridkey::tool
