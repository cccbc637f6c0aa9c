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
// backlog. A browser opens at most six to one host; this bounds descriptors
// and what each open connection costs besides its read buffer (socket,
// timer, parser: a few KiB), not the memory of unfinished heads, which
// kSharedReadBufferBytes bounds. It is high enough that a flood of slow
// heads is answered (503 or 408) rather than keeping new clients in the
// backlog, and it is lowered when the descriptor limit is close (see
// kReservedDescriptors).
inline constexpr std::size_t kMaxOpenConnections = 4096;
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
// Read buffer every connection may hold without asking the shared budget.
// The extension's heads (/share_key, OPTIONS, and /js_request envelopes of
// about 4.5 to 7 KB with a browser's headers) fit, so they are never refused
// however much of the budget others hold. All connections together: 64 MiB.
inline constexpr std::size_t kFreeReadBufferBytes = 16 * 1024;
// Read buffer beyond the free allowance, shared by all connections. Enough
// for about 290 heads near the largest at once; a connection that cannot
// get room for its head is answered 503 and closed. With the free
// allowances, read buffers hold at most 96 MiB.
inline constexpr std::size_t kSharedReadBufferBytes = 32 * 1024 * 1024;
static_assert(kFreeReadBufferBytes < kMaxReadBufferBytes);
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
