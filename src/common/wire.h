// Fixed values of the two local connections, shared by the service and the
// companion tool: the extension's HTTP side on 127.0.0.1:7705 and the sync
// service on 127.0.0.1:7704. Constants and one pure rule; no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gridkey {

inline constexpr std::uint16_t kServicePort = 7705;  // on 127.0.0.1
inline constexpr std::uint16_t kSyncPort = 7704;     // on 127.0.0.1

// The sync service's answer: this word, then the storage root path, in what
// one read of at most kSyncReadSize bytes delivers.
inline constexpr std::string_view kSyncAnswerWord = "VELKTROVANDS";
inline constexpr std::size_t kSyncReadSize = 1024;

// Bytes a request-target's query string may carry raw. The double quote, the
// space, "<", ">", control bytes and everything from 0x7F up are not among
// them: a client sends an envelope's quotes and blanks as "%22" and "%20".
constexpr bool allowed_in_query(unsigned char c) {
    return c == 0x21 || (c >= 0x24 && c <= 0x3B) || c == 0x3D || (c >= 0x3F && c <= 0x7E);
}

}  // namespace gridkey
