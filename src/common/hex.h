// Hexadecimal text of byte strings. Pure functions; safe from any thread;
// nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gridkey {

// Two lower-case digits per byte, high digit first.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Even length, digits 0-9, a-f, A-F only; anything else gives nullopt.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text);

// The same into `out` (replacing its content), for loops that reuse one
// buffer; false, with `out` unspecified, where from_hex gives nullopt.
bool decode_hex(std::string_view text, std::vector<std::uint8_t>& out);

}  // namespace gridkey
