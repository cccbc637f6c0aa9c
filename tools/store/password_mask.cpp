/*
 * Computes the mask text that, XORed unit by unit with a site's derived password, yields the
 * password a user chose; both texts are handled as UTF-16 code units, and the chosen text alone
 * sets the mask's length.
 */
#include "tools/store/password_mask.h"

#include <optional>
#include <stdexcept>

#include "common/utf8.h"

namespace gridkey::tool {

std::string password_mask(std::string_view derived, std::string_view chosen) {
    if (chosen.empty()) throw std::runtime_error("the chosen password is empty");
    if (!is_valid_utf8(chosen) || !is_valid_utf8(derived)) throw std::runtime_error("the password is not UTF-8 text");
    const std::u16string derived_units = utf8_to_utf16(derived);
    std::u16string mask = utf8_to_utf16(chosen);
    if (mask.size() > derived_units.size()) {
        throw std::runtime_error("the chosen password is longer than the derived one (" +
                                 std::to_string(derived_units.size()) + " characters); raise --length");
    }
    // Only the first mask.size() derived units take part; e.g. a derived "abc" and a chosen "x"
    // give a one-unit mask of 'a' ^ 'x'.
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] ^= derived_units[i];
    // A lone surrogate cannot be written; "0" would read as no mask at all.
    const std::optional<std::string> text = utf16_to_utf8(mask);
    if (!text || *text == "0") throw std::runtime_error("this password cannot be reached through a mask; choose another");
    return *text;
}

}  // namespace gridkey::tool
