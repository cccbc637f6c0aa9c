/*
 * Sets up the mapped working memory and runs Argon2id over it. slow_hash fixes the sign-in
 * parameters and copies the output into a fixed 32-byte array.
 */
#include "pass_gen/slow_hash.h"

#include <algorithm>

#include "common/abandoned.h"
#include "pass_gen/argon2/argon2id.h"

namespace gridkey::pass_gen {

SlowHashMemory::SlowHashMemory(std::size_t bytes) {
    const auto mapping = platform::map_hash_memory(bytes);
    if (!mapping) abandon("slow hash memory unavailable");
    mapping_ = *mapping;
}

SlowHashMemory::~SlowHashMemory() { platform::unmap_hash_memory(mapping_); }

std::vector<std::uint8_t> argon2id(const Argon2idInput& input, SlowHashMemory& memory) {
    return argon2::compute_argon2id(input, {memory.data(), memory.size()}, argon2::default_execution(input.lanes));
}

SlowHashOutput slow_hash(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                         SlowHashMemory& memory) {
    // Checked before argon2id runs, so a short salt abandons the request without touching the
    // memory.
    if (salt.size() < kSlowHashMinSaltBytes) abandon("slow hash salt shorter than 8 bytes");
    Argon2idInput input;
    input.password = password;
    input.salt = salt;
    const std::vector<std::uint8_t> hashed = argon2id(input, memory);
    SlowHashOutput out{};
    // The default output_bytes equals the array's size, so the whole result fits.
    std::copy(hashed.begin(), hashed.end(), out.begin());
    return out;
}

}  // namespace gridkey::pass_gen
