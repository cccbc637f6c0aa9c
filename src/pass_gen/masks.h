// The profile masks of the sign-in derivation: signed integers of any size,
// combined with piece values by two's-complement XOR. Pure functions; safe
// from any thread; nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <gmp.h>

#include "pass_gen/pieces.h"

namespace gridkey::pass_gen {

// Owns one GMP integer.
class Mask {
public:
    Mask() { mpz_init(value_); }
    ~Mask() { mpz_clear(value_); }
    Mask(const Mask&) = delete;
    Mask& operator=(const Mask&) = delete;
    Mask(Mask&& other) noexcept : Mask() { mpz_swap(value_, other.value_); }

    mpz_srcptr get() const { return value_; }
    mpz_ptr get() { return value_; }

private:
    mpz_t value_;
};

// The profile member's JSON text ("null" when missing) with the double
// quotes at its start and end removed, read as a decimal integer with an
// optional sign; nullopt for anything else. So 123 and "123" are the same
// mask.
std::optional<Mask> read_mask(std::string_view json_text);

// The little-endian bytes of |value XOR mask| with no high zero bytes; the
// single byte 0 for zero.
std::vector<std::uint8_t> xor_byte_form(const PieceValue& value, const Mask& mask);

// The same without a mask.
std::vector<std::uint8_t> byte_form(const PieceValue& value);

}  // namespace gridkey::pass_gen
