// BLAKE2b (RFC 7693), unkeyed, with any digest length from 1 to 64 bytes, and
// Argon2's variable-length hash H' built on it (RFC 9106, section 3.3).
//
// Argon2 needs digests shorter than 64 bytes, whose parameter block differs
// from a truncated 64-byte digest, so a general-purpose BLAKE2b-512 does not
// serve. Plain functions over a state the caller owns; no shared data, so any
// thread may use its own state. Wrong lengths are programming errors and are
// checked by the callers, not here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace gridkey::pass_gen::argon2 {

inline constexpr std::size_t kBlake2bBlockBytes = 128;
inline constexpr std::size_t kBlake2bMaxDigestBytes = 64;

struct Blake2bState {
    std::array<std::uint64_t, 8> chain{};
    std::array<std::uint8_t, kBlake2bBlockBytes> buffer{};
    std::size_t buffered = 0;
    std::uint64_t counter_low = 0;
    std::uint64_t counter_high = 0;
    std::size_t digest_bytes = 0;
};

// digest_bytes from 1 to 64.
Blake2bState blake2b_start(std::size_t digest_bytes);
void blake2b_add(Blake2bState& state, std::span<const std::uint8_t> bytes);
void blake2b_add_le32(Blake2bState& state, std::uint32_t value);
// Writes state.digest_bytes bytes to `digest` and wipes the state.
void blake2b_finish(Blake2bState& state, std::uint8_t* digest);

// H'^T over the concatenation of `parts`, written to `out` (T = out.size(),
// at least 1 byte, as RFC 9106 defines it for any length).
void variable_length_hash(std::span<std::uint8_t> out, std::initializer_list<std::span<const std::uint8_t>> parts);

}  // namespace gridkey::pass_gen::argon2
