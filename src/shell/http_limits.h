// Fixed settings of the HTTP service that a client can observe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace gridkey::shell {

inline constexpr const char* kListenAddress = "127.0.0.1";
inline constexpr unsigned short kListenPort = 7705;
inline constexpr int kListenBacklog = 1024;

inline constexpr std::size_t kMaxConnectionsPerWorker = 25'600;
// The request line and the headers must fit in this many bytes.
inline constexpr std::uint32_t kMaxHeadBytes = 131'072;

// A head (or the body after it) must be complete this long after the
// connection opened or the previous response went out.
inline constexpr std::chrono::seconds kHeadTimeout{5};
// How long a closing connection waits for the client to close its side.
inline constexpr std::chrono::seconds kLingerTimeout{1};

}  // namespace gridkey::shell
