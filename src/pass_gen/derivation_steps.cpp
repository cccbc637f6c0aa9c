/*
 * Pure helpers that turn hash bytes into positions and text: evenly spread positions, sorted picks
 * of nonzero bytes, positions and a plan computed from those picks, and byte pairs rendered as
 * characters. None keeps state.
 */
#include "pass_gen/derivation_steps.h"

#include <algorithm>

#include "common/utf8.h"

namespace gridkey::pass_gen {

std::vector<std::uint8_t> sorted_pick(std::span<const std::size_t> positions, std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> picked;
    picked.reserve(positions.size());
    for (const std::size_t position : positions) {
        // Positions past the end read the last byte; zero is raised to 1, so no picked value is
        // zero.
        std::uint8_t value = bytes[std::min(position, bytes.size() - 1)];
        if (value == 0) value = 1;
        // upper_bound keeps ascending order with duplicates: values 7, 0, 3 give [1, 3, 7].
        picked.insert(std::upper_bound(picked.begin(), picked.end(), value), value);
    }
    return picked;
}

std::array<std::size_t, 8> first_pick_positions(std::size_t hash_size) {
    std::array<std::size_t, 8> positions{};
    // With hash_size 31, positions are 2, 6, 10, …, 30, one near the middle of each eighth.
    for (std::size_t k = 0; k < positions.size(); ++k) positions[k] = (4 * k + 2) * (hash_size + 1) / 32;
    return positions;
}

std::optional<std::array<std::size_t, 5>> spread_positions(std::size_t m) {
    if (m < 4) return std::nullopt;
    // For m 8 this gives {0, 2, 4, 6, 7}.
    return std::array<std::size_t, 5>{0, (m + 1) / 4, (m + 1) / 2, 3 * (m + 1) / 4, m - 1};
}

std::array<std::uint16_t, 4> second_positions(std::span<const std::uint8_t, 8> first_pick, std::size_t d) {
    std::array<std::uint16_t, 4> positions{};
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // The product wraps to 16 bits before dividing: picks 3 and 200 with d 1000 give 3000 /
        // 200 = 15.
        const auto product = static_cast<std::uint16_t>(first_pick[i] * d);
        positions[i] = static_cast<std::uint16_t>(product / first_pick[7 - i]);
    }
    return positions;
}

ChainPlan plan_chain(std::span<const std::uint8_t, 4> second_pick, std::size_t hash_size, std::size_t pieces_per_cell) {
    // With picks {2, 3, 6, 9}, hash_size 33 and 20 pieces: q = 4, result {16, 5}.
    const std::size_t q = second_pick[3] / second_pick[0];
    return {second_pick[1] * (hash_size - 1) / second_pick[2], pieces_per_cell / q};
}

std::string unit_text(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Reads big-endian 16-bit units; an odd trailing byte is ignored.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const std::uint32_t unit = static_cast<std::uint32_t>(bytes[i]) << 8 | bytes[i + 1];
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            text += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) text += kDigits[unit >> shift & 0xF];
        } else {
            append_utf8(text, unit);
        }
    }
    return text;
}

}  // namespace gridkey::pass_gen
