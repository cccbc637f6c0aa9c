#include "pass_gen/masks.h"

#include <string>


namespace gridkey::pass_gen {
namespace {

// GMP ignores white space anywhere and refuses a leading '+', so the text is
// checked here and handed over without the '+'.
bool is_signed_decimal(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::optional<Mask> read_mask(std::string_view json_text) {
    std::string_view digits = json_text;
    while (!digits.empty() && digits.front() == '"') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == '"') digits.remove_suffix(1);
    if (!is_signed_decimal(digits)) return std::nullopt;
    if (digits.front() == '+') digits.remove_prefix(1);
    Mask mask;
    if (mpz_set_str(mask.get(), std::string(digits).c_str(), 10) != 0) return std::nullopt;
    return mask;
}

std::vector<std::uint8_t> xor_byte_form(const PieceValue& value, const Mask& mask) {
    Mask combined;
    mpz_import(combined.get(), value.size(), 1, 1, 1, 0, value.data());
    mpz_xor(combined.get(), combined.get(), mask.get());
    std::vector<std::uint8_t> bytes(mpz_sizeinbase(combined.get(), 256) + 1);
    std::size_t count = 0;
    mpz_export(bytes.data(), &count, -1, 1, 0, 0, combined.get());
    if (count == 0) return {0};
    bytes.resize(count);
    return bytes;
}

std::vector<std::uint8_t> byte_form(const PieceValue& value) {
    std::vector<std::uint8_t> bytes(value.rbegin(), value.rend());
    while (bytes.size() > 1 && bytes.back() == 0) bytes.pop_back();
    return bytes;
}

}  // namespace gridkey::pass_gen
