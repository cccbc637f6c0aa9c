/*
 * Wraps the operating system generator and formats its bytes as hexadecimal, decimal or Base64
 * text.
 */
#include "tools/store/random.h"

#include <gmp.h>
#include <openssl/evp.h>

#include "common/hex.h"
#include "crypt/random.h"

namespace gridkey::tool {

std::vector<std::uint8_t> random_bytes(std::size_t count) { return crypt::random_bytes(count); }

std::string random_hex(std::size_t byte_count) { return to_hex(random_bytes(byte_count)); }

std::string random_decimal(std::size_t bits) {
    const auto bytes = random_bytes((bits + 7) / 8);
    mpz_t value;
    mpz_init(value);
    mpz_import(value, bytes.size(), 1, 1, 1, 0, bytes.data());
    // Whole bytes overshoot when bits is not a multiple of 8; e.g. bits 12 draws 2 bytes and keeps
    // only the low 12 bits, which stays uniform below 2^12.
    if (bits % 8 != 0) mpz_fdiv_r_2exp(value, value, bits);
    // mpz_sizeinbase may count one digit too many in base 10, so the string is cut at the NUL that
    // mpz_get_str writes.
    std::string digits(mpz_sizeinbase(value, 10) + 1, '\0');
    mpz_get_str(digits.data(), 10, value);
    mpz_clear(value);
    digits.resize(digits.find('\0'));
    return digits;
}

std::string random_base64(std::size_t byte_count) {
    const auto bytes = random_bytes(byte_count);
    std::string text(4 * ((byte_count + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace gridkey::tool
