// Unsigned decimal text of any length. Pure functions; safe from any thread;
// nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace gridkey {

// ASCII digits only (no sign, no blank, no fraction), at least one, leading
// zeros allowed. Values past 2^64 - 1 read as 2^64 - 1: every caller compares
// the value with a bound far below that, so all such values mean the same.
std::optional<std::uint64_t> parse_decimal_saturating(std::string_view text);

}  // namespace gridkey
