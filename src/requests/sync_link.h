// One exchange with the sync service: connect, send nothing, read once.
//
// The whole exchange is bounded in time: the sync service is another program,
// and a peer that accepts and never answers would otherwise hold the request
// thread, and with it every later request, for ever. Blocking; no shared
// state; safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/wire.h"

namespace gridkey::requests {

inline constexpr std::chrono::milliseconds kSyncTimeLimit{5000};

struct SyncAnswer {
    enum class Status {
        unreachable,  // nothing accepted the connection (in time)
        timed_out,    // accepted, but nothing arrived in time
        received,     // `bytes` holds what one read delivered (maybe empty)
    };
    Status status;
    std::string bytes;
};

// Connects to 127.0.0.1:`port` and reads once into kSyncReadSize bytes,
// within `limit` for connect and read together. A failed read, a reset
// included, abandons the request ("Err: sync read: <reason>").
SyncAnswer ask_sync_service(std::uint16_t port = kSyncPort, std::chrono::milliseconds limit = kSyncTimeLimit);

}  // namespace gridkey::requests
