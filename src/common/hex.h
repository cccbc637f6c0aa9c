// Hexadecimal text of byte strings.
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

}  // namespace gridkey
