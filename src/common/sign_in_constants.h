// Fixed values of the sign-in files and hashes. Existing accounts open only
// while these stay exactly as they are; the store-writing tool uses the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gridkey {

// Authenticated (never stored) with every credential-file record of both
// layers; exactly 32 ASCII bytes.
inline constexpr std::string_view kCredentialAssociatedData = "gridkey.credential-record.v1.aad";
static_assert(kCredentialAssociatedData.size() == 32);

// AES-256-GCM key and nonce are these many leading hex characters of the key
// digest of their source text, taken as ASCII bytes.
inline constexpr std::size_t kCredentialKeyChars = 32;
inline constexpr std::size_t kCredentialNonceChars = 12;
inline constexpr std::size_t kCredentialTagBytes = 16;

// Name of the key file at the root of a removable drive.
inline constexpr std::string_view kHardwareKeyFileName = ".velk_usbstorage_key.json";

// Pieces per sign-in are at most this many: N = budget / number of cells.
inline constexpr std::size_t kPieceBudget = 10000;

// Argon2id (version 0x13) of both sign-in slow hashes.
inline constexpr std::uint32_t kSlowHashMemoryKiB = 65536;
inline constexpr std::uint32_t kSlowHashPasses = 5;
inline constexpr std::uint32_t kSlowHashLanes = 4;
inline constexpr std::uint32_t kSlowHashOutputBytes = 32;
inline constexpr std::size_t kSlowHashMinSaltBytes = 8;

}  // namespace gridkey
