// Every instruction-set path against libargon2, byte for byte: a table of
// parameter sets at the edges, then a few hundred drawn with a fixed seed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "argon2_oracle.h"
#include "argon2_paths.h"
#include "common/hex.h"
#include "pass_gen/argon2/argon2id.h"

namespace gridkey::pass_gen::argon2 {
namespace {

std::vector<std::uint8_t> filled(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + 31 * i + (i >> 8));
    return bytes;
}

Argon2idCase make_case(std::uint32_t lanes, std::uint32_t memory_kib, std::uint32_t passes, std::uint32_t output_bytes,
                       std::size_t password, std::size_t salt, std::size_t secret, std::size_t associated_data) {
    Argon2idCase c;
    c.lanes = lanes;
    c.memory_kib = memory_kib;
    c.passes = passes;
    c.output_bytes = output_bytes;
    c.threads = lanes;
    c.password = filled(password, 0x11);
    c.salt = filled(salt, 0x22);
    c.secret = filled(secret, 0x33);
    c.associated_data = filled(associated_data, 0x44);
    return c;
}

// Memory from the minimum 8 KiB per lane up to the sign-in's 64 MiB, sizes
// that 4 * lanes does not divide (the hash rounds them down), segments longer
// than one address block (128 blocks), inputs past one BLAKE2b block.
std::vector<Argon2idCase> edge_cases() {
    return {
        make_case(1, 8, 1, 32, 32, 16, 0, 0),
        make_case(1, 9, 2, 4, 0, 8, 0, 0),
        make_case(1, 1024, 2, 64, 200, 16, 8, 12),     // 256-block segments: three address blocks in slice 0
        make_case(2, 16, 2, 4, 1, 8, 0, 0),
        make_case(2, 4096, 6, 64, 32, 129, 0, 300),
        make_case(2, 1030, 3, 1024, 32, 16, 33, 0),  // 1030 = 1024 + 6 KiB not in use
        make_case(3, 24, 3, 64, 32, 16, 8, 12),
        make_case(3, 37, 1, 65, 64, 16, 0, 0),
        make_case(3, 3000, 4, 32, 128, 32, 0, 129),
        make_case(4, 32, 3, 32, 32, 16, 8, 12),
        make_case(4, 100, 4, 1024, 16, 8, 0, 0),
        make_case(4, 65536, 1, 32, 64, 23, 0, 0),      // the sign-in's memory
        make_case(4, 2049, 5, 65, 64, 8, 64, 64),
        make_case(8, 64, 1, 32, 32, 16, 0, 0),
        make_case(8, 1000, 5, 65, 32, 16, 16, 0),
        make_case(8, 8200, 2, 4, 7, 64, 0, 7),
    };
}

// Mostly small memory so the suite stays fast; one in twenty up to 4 MiB.
std::vector<Argon2idCase> random_cases(std::size_t count) {
    std::mt19937 random(20240611);
    const auto between = [&](std::uint32_t low, std::uint32_t high) {
        return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
    };
    const std::uint32_t output_lengths[] = {4, 5, 31, 32, 33, 63, 64, 65, 95, 96, 97, 128, 1023, 1024, 1025};
    std::vector<Argon2idCase> cases;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t lanes = between(1, 8);
        const std::uint32_t extra = between(0, 19) == 0 ? between(0, 4096) : between(0, 256);
        const std::uint32_t output = between(0, 1) ? output_lengths[between(0, 14)] : between(4, 1100);
        Argon2idCase c = make_case(lanes, 8 * lanes + extra, between(0, 9) == 0 ? between(5, 6) : between(1, 4), output,
                                   between(0, 300), between(8, 100), between(0, 1) ? between(1, 64) : 0,
                                   between(0, 1) ? between(1, 64) : 0);
        for (auto* bytes : {&c.password, &c.salt, &c.secret, &c.associated_data}) {
            for (auto& byte : *bytes) byte = static_cast<std::uint8_t>(random());
        }
        c.threads = between(1, lanes + 1);
        cases.push_back(std::move(c));
    }
    return cases;
}

class Argon2idPath : public EveryPath {
protected:

    void expect_oracle_output(const Argon2idCase& c) {
        SCOPED_TRACE(c.describe());
        const Argon2idInput input = c.input();
        const std::vector<std::uint8_t> expected = oracle_argon2id(input);
        ASSERT_EQ(expected.size(), c.output_bytes) << "the oracle refused the parameters";
        SlowHashMemory memory(static_cast<std::size_t>(c.memory_kib) * 1024);
        EXPECT_EQ(compute_argon2id(input, {memory.data(), memory.size()}, {GetParam(), c.threads}), expected);
    }
};

TEST_P(Argon2idPath, Rfc9106Argon2idVector) {
    const Argon2idCase vector = rfc9106_case();
    const Argon2idInput input = vector.input();
    SlowHashMemory memory(32 * 1024);
    const std::vector<std::uint8_t> tag = compute_argon2id(input, {memory.data(), memory.size()}, {GetParam(), 4});
    EXPECT_EQ(to_hex(tag), kRfc9106TagHex);
    EXPECT_EQ(tag, oracle_argon2id(input));
}

TEST_P(Argon2idPath, EdgeParameterSetsMatchTheOracle) {
    for (const Argon2idCase& c : edge_cases()) expect_oracle_output(c);
}

TEST_P(Argon2idPath, RandomParameterSetsMatchTheOracle) {
    for (const Argon2idCase& c : random_cases(300)) expect_oracle_output(c);
}

// However many threads share the lanes, and even with more threads than
// lanes, every lane is filled once per slice.
TEST_P(Argon2idPath, ThreadCountDoesNotChangeTheOutput) {
    const Argon2idCase c = make_case(8, 512, 3, 32, 32, 16, 0, 0);
    const std::vector<std::uint8_t> expected = oracle_argon2id(c.input());
    SlowHashMemory memory(512 * 1024);
    for (std::uint32_t threads : {0u, 1u, 2u, 3u, 5u, 8u, 64u}) {
        EXPECT_EQ(compute_argon2id(c.input(), {memory.data(), memory.size()}, {GetParam(), threads}), expected)
            << threads << " threads";
    }
}

GRIDKEY_FOR_EVERY_PATH(Argon2idPath);

}  // namespace
}  // namespace gridkey::pass_gen::argon2
