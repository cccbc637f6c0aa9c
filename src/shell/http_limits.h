// Fixed settings of the HTTP service that a client can observe, and the
// bounds that keep any one client from holding memory or the request thread.
// Constants only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace gridkey::shell {

inline constexpr const char* kListenAddress = "127.0.0.1";
inline constexpr unsigned short kListenPort = 7705;
inline constexpr int kListenBacklog = 1024;

// Open connections of the whole service; further ones wait in the listen
// backlog. A browser opens at most six to one host, so this leaves ample room
// for the extension while bounding what unfinished heads can hold (each up to
// kMaxReadBufferBytes: 64 MiB in all). It is lowered further when the
// descriptor limit is close (see kReservedDescriptors).
inline constexpr std::size_t kMaxOpenConnections = 512;
// Descriptors kept free for everything but connections: the listening
// socket, event loops, the request thread's files, pipes and sockets.
inline constexpr std::size_t kReservedDescriptors = 64;

// /js_request calls that may wait for the request thread. A browser sends
// at most six at a time; past the bound the answer is 503 with an empty body.
// Each waiting call holds its request target (up to kMaxHeadBytes), so the
// queue holds at most 8 MiB.
inline constexpr std::size_t kMaxQueuedRequests = 64;
// The request line and the headers must fit in this many bytes.
inline constexpr std::uint32_t kMaxHeadBytes = 131'072;
// A connection's read buffer never holds more than one largest head, so a
// chunk-size line or trailer that never ends cannot grow memory either.
inline constexpr std::size_t kMaxReadBufferBytes = kMaxHeadBytes;
// No route takes a body. One sent along is read and dropped while it stays
// within this many bytes on the wire (chunk framing and trailers included);
// a longer one, or a Content-Length above it, is answered with 413 and the
// connection closed.
inline constexpr std::size_t kMaxIgnoredBodyBytes = 8 * 1024;

// A head (or the body after it) must be complete this long after the
// connection opened or the previous response went out.
inline constexpr std::chrono::seconds kHeadTimeout{5};
// How long a closing connection waits for the client to close its side.
inline constexpr std::chrono::seconds kLingerTimeout{1};

}  // namespace gridkey::shell
