// The slow hash as the sign-in uses it: its prepared memory, its refusals,
// and the wipe after each hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "argon2_oracle.h"
#include "common/abandoned.h"
#include "common/hex.h"
#include "pass_gen/argon2/argon2id.h"
#include "pass_gen/slow_hash.h"

namespace gridkey::pass_gen {
namespace {

TEST(Argon2id, Rfc9106TestVectorThroughOurMemory) {
    const Argon2idCase vector = rfc9106_case();
    const Argon2idInput input = vector.input();
    SlowHashMemory memory(32 * 1024);
    EXPECT_EQ(to_hex(argon2id(input, memory)), kRfc9106TagHex);
    // The same memory serves the next hash.
    EXPECT_EQ(to_hex(argon2id(input, memory)), kRfc9106TagHex);
}

// The sign-in's own parameters on the path the service takes.
TEST(Argon2id, SignInSlowHashMatchesTheLibrary) {
    const std::string password = "cell pieces", salt = "\"abcdef\"";
    const std::span<const std::uint8_t> password_bytes(reinterpret_cast<const std::uint8_t*>(password.data()),
                                                       password.size());
    const std::span<const std::uint8_t> salt_bytes(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size());
    Argon2idInput input;
    input.password = password_bytes;
    input.salt = salt_bytes;
    SlowHashMemory memory;
    const SlowHashOutput ours = slow_hash(password_bytes, salt_bytes, memory);
    EXPECT_EQ(std::vector<std::uint8_t>(ours.begin(), ours.end()), oracle_argon2id(input));
}

// The blocks held values derived from the password; none may stay behind.
TEST(Argon2id, MemoryIsWipedWhenTheHashIsDone) {
    const std::vector<std::uint8_t> password(16, 0x5a), salt(16, 0x02);
    Argon2idInput input;
    input.password = password;
    input.salt = salt;
    input.lanes = 3;
    input.memory_kib = 1000;
    input.passes = 2;
    SlowHashMemory memory(1000 * 1024);
    std::fill(memory.data(), memory.data() + memory.size(), std::uint8_t{0xee});
    for (const auto path : argon2::all_instruction_sets()) {
        if (!argon2::is_supported(path)) continue;
        argon2::compute_argon2id(input, {memory.data(), memory.size()}, {path, 2});
        const std::size_t used = argon2::memory_blocks(input) * argon2::kBlockBytes;  // 996 KiB
        EXPECT_TRUE(std::all_of(memory.data(), memory.data() + used, [](std::uint8_t b) { return b == 0; }))
            << argon2::instruction_set_name(path);
        // What the hash did not use is not its to touch.
        EXPECT_TRUE(std::all_of(memory.data() + used, memory.data() + memory.size(), [](std::uint8_t b) { return b == 0xee; }));
    }
}

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

TEST(Argon2id, SignInMemoryIsFaultedInAndReturned) {
    const double before = resident_mib();
    {
        const SlowHashMemory memory;
        EXPECT_EQ(memory.size(), 64u << 20);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory.data()) % 64, 0u);
        EXPECT_GE(resident_mib() - before, 60.0);
    }
    EXPECT_LT(resident_mib() - before, 4.0);
}

TEST(Argon2id, RefusesParametersArgon2DoesNotAllow) {
    SlowHashMemory memory(64 * 1024);
    const std::vector<std::uint8_t> password{1, 2, 3};
    const std::vector<std::uint8_t> short_salt(7, 'a'), salt(8, 'a');
    EXPECT_THROW(slow_hash(password, short_salt, memory), Abandoned);

    struct Case { const char* what; std::uint32_t lanes, memory_kib, passes, output_bytes; bool short_salt; };
    const Case cases[] = {
        {"no lanes", 0, 64, 1, 32, false},
        {"more lanes than Argon2 allows", 0x1000000, 64, 1, 32, false},
        {"no passes", 1, 64, 0, 32, false},
        {"output under 4 bytes", 1, 64, 1, 3, false},
        {"under 8 KiB per lane", 4, 31, 1, 32, false},
        {"salt under 8 bytes", 1, 64, 1, 32, true},
        {"more memory than was mapped", 1, 68, 1, 32, false},  // 65 would round down to 64
    };
    for (const Case& c : cases) {
        Argon2idInput input;
        input.password = password;
        input.salt = c.short_salt ? std::span<const std::uint8_t>(short_salt) : std::span<const std::uint8_t>(salt);
        input.lanes = c.lanes;
        input.memory_kib = c.memory_kib;
        input.passes = c.passes;
        input.output_bytes = c.output_bytes;
        EXPECT_THROW(argon2id(input, memory), Abandoned) << c.what;
        // The library refuses the same sets (only the mapping limit is ours).
        if (c.memory_kib <= 64) {
            EXPECT_TRUE(oracle_argon2id(input).empty()) << c.what;
        }
    }
    // 8 lanes at their minimum of 8 KiB each use the whole mapping.
    Argon2idInput fits;
    fits.password = password;
    fits.salt = salt;
    fits.lanes = 8;
    fits.memory_kib = 64;
    fits.passes = 1;
    EXPECT_EQ(argon2id(fits, memory), oracle_argon2id(fits));
}

}  // namespace
}  // namespace gridkey::pass_gen
