/*
 * Reads unsigned decimal text with std::from_chars, adding what it lacks: a required leading
 * digit, the whole text consumed, and saturation at the maximum on overflow.
 */
#include "common/decimal.h"

#include <charconv>
#include <limits>

namespace gridkey {

std::optional<std::uint64_t> parse_decimal_saturating(std::string_view text) {
    // from_chars would also take a leading minus sign.
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    // An overlong value such as 18446744073709551616 still moves end past every digit, so it
    // passes the check above and saturates here.
    if (error == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
    if (error != std::errc{}) return std::nullopt;
    return value;
}

}  // namespace gridkey
