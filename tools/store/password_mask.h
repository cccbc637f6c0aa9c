// The `pass` mask of a site record that turns its derived password into a
// password the user chose: the service mixes the two by XOR of UTF-16 code
// units and keeps as many units as the shorter one has.
#pragma once

#include <string>
#include <string_view>

namespace gridkey::tool {

// The mask text with mask XOR derived == chosen, unit by unit. Throws
// std::runtime_error when the chosen text is empty, not UTF-8, longer (in
// UTF-16 units) than the derived text, or when the mask would be unusable:
// not encodable (a lone surrogate) or exactly "0", which the service reads
// as "no mask".
std::string password_mask(std::string_view derived, std::string_view chosen);

}  // namespace gridkey::tool
