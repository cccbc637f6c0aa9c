#include "pass_gen/masks.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/wipe.h"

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

// GMP's limbs hold the masks and the slow hashes' inputs: they are wiped
// when GMP lets go of them. GMP tells the size on every free and resize.
void* gmp_allocate(std::size_t size) {
    void* block = std::malloc(size);
    if (block == nullptr) std::abort();  // GMP cannot report a failed allocation either
    return block;
}

void* gmp_resize(void* block, std::size_t old_size, std::size_t new_size) {
    void* moved = gmp_allocate(new_size);
    std::memcpy(moved, block, old_size < new_size ? old_size : new_size);
    wipe(block, old_size);
    std::free(block);
    return moved;
}

void gmp_free(void* block, std::size_t size) {
    wipe(block, size);
    std::free(block);
}

// GMP's defaults are the same malloc and free, so blocks allocated before
// this ran are freed correctly too.
void wipe_gmp_memory_when_freed() {
    static const bool set = (mp_set_memory_functions(gmp_allocate, gmp_resize, gmp_free), true);
    (void)set;
}

}  // namespace

std::optional<Mask> read_mask(std::string_view json_text) {
    std::string_view digits = json_text;
    while (!digits.empty() && digits.front() == '"') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == '"') digits.remove_suffix(1);
    if (!is_signed_decimal(digits)) return std::nullopt;
    wipe_gmp_memory_when_freed();
    if (digits.front() == '+') digits.remove_prefix(1);
    Mask mask;
    if (mpz_set_str(mask.get(), std::string(digits).c_str(), 10) != 0) return std::nullopt;
    return mask;
}

std::vector<std::uint8_t> xor_byte_form(const PieceValue& value, const Mask& mask) {
    wipe_gmp_memory_when_freed();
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
