// Fresh random values for the files the store provisioning writes, all from
// the operating system's generator (crypt/random.h). Throws
// std::runtime_error if the generator fails; never falls back. Safe from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gridkey::tool {

std::vector<std::uint8_t> random_bytes(std::size_t count);

// 2 * byte_count lower-case hexadecimal digits: used for nonce sources,
// salts, uids and key texts.
std::string random_hex(std::size_t byte_count);

// The decimal digits of a uniformly random number below 2^bits, without
// leading zeros ("0" for zero).
std::string random_decimal(std::size_t bits);

// Standard Base64 (with padding) of byte_count random bytes.
std::string random_base64(std::size_t byte_count);

}  // namespace gridkey::tool
