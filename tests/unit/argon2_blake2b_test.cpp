/*
 * Checks the project's BLAKE2b in three ways: against fixed digests, against OpenSSL's
 * BLAKE2b-512, and through the variable-length hash H' for outputs up to 64 bytes. Every digest
 * goes through the same sequence of calls. blake2b_start fixes the digest length, blake2b_add
 * takes input in any number of pieces, and blake2b_finish writes that many bytes. digest_hex wraps
 * this sequence and hex-encodes the result, so each case compares as text.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "common/hex.h"
#include "pass_gen/argon2/blake2b.h"

namespace gridkey::pass_gen::argon2 {
namespace {

// Views the string's characters as bytes without copying, so the string must outlive the span.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Feeds the whole input in one piece. digest_bytes sizes both the state and the output buffer, so
// finish writes exactly that many bytes.
std::string digest_hex(std::span<const std::uint8_t> input, std::size_t digest_bytes) {
    Blake2bState state = blake2b_start(digest_bytes);
    blake2b_add(state, input);
    std::vector<std::uint8_t> digest(digest_bytes);
    blake2b_finish(state, digest.data());
    return to_hex(digest);
}

// Short digests set their length in the parameter block, so they are not
// prefixes of the 64-byte one: the reason OpenSSL's fixed BLAKE2b-512 cannot
// serve Argon2. Expected values from RFC 7693 and Python's hashlib.
TEST(Blake2b, KnownDigestsOfEveryLengthArgon2Uses) {
    struct Case { std::string input; std::size_t bytes; std::string hex; };
    const Case cases[] = {
        {"abc", 64, "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
        {"", 64, "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce"},
        {"", 32, "0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8"},
        {"abc", 1, "6b"},
        {"abc", 4, "63906248"},
        {"abc", 32, "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
        {"abc", 33, "f7bb660ec10c1b537a53ff432791f8a34c09e9ecfca84288bba1ee39afec290d63"},
        {"abc", 63, "eb5324bb0b0f9ca27381f22f5e49604d7c341b77371fe5bf61fb643c8ab481c7555ef17c9b9e7c92f0daafff6c0d748cab97d2b267bf53f8225c173ea26f3e"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(digest_hex(bytes_of(c.input), c.bytes), c.hex) << '"' << c.input << "\" in " << c.bytes << " bytes";
    }
    // Builds 512 bytes by counting 0 to 255 twice. That is four full 128-byte blocks, so the input
    // ends exactly on a block boundary, and it is hashed to a 48-byte length that the table above
    // does not cover.
    std::vector<std::uint8_t> counting;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 256; ++i) counting.push_back(static_cast<std::uint8_t>(i));
    }
    EXPECT_EQ(digest_hex(counting, 48),
              "24391b10c2612b0542bf878573ab6af4e514477fc03e4da592628bf2750f632207b24cdb29da3622b99c802b3895bbb6");
}

// Inputs around the 128-byte block boundary, fed in uneven pieces, against
// OpenSSL's BLAKE2b-512 in one piece.
TEST(Blake2b, AgreesWithOpenSslAcrossBlockBoundariesAndPieceSizes) {
    for (std::size_t length : {0u, 1u, 127u, 128u, 129u, 255u, 256u, 257u, 1000u}) {
        std::vector<std::uint8_t> input(length);
        // The fill depends on the length, so inputs of different lengths do not share a prefix.
        // For example, length 3 gives the bytes 3, 10 and 17.
        for (std::size_t i = 0; i < length; ++i) input[i] = static_cast<std::uint8_t>(i * 7 + length);
        std::vector<std::uint8_t> expected(64);
        unsigned int expected_size = 0;
        ASSERT_EQ(EVP_Digest(input.data(), input.size(), expected.data(), &expected_size, EVP_blake2b512(), nullptr), 1);
        // Pieces of 1, 3 and 129 bytes cross block boundaries mid-piece, while 64 and 128 land on
        // them, so the buffering between pieces is exercised both ways.
        for (std::size_t piece : {1u, 3u, 64u, 128u, 129u}) {
            Blake2bState state = blake2b_start(64);
            for (std::size_t at = 0; at < length; at += piece) {
                // min shortens the last piece. Length 257 in pieces of 128 becomes 128, 128 and 1.
                // Length 0 makes no add call at all.
                blake2b_add(state, std::span(input).subspan(at, std::min(piece, length - at)));
            }
            std::vector<std::uint8_t> digest(64);
            blake2b_finish(state, digest.data());
            EXPECT_EQ(digest, expected) << length << " bytes in pieces of " << piece;
        }
    }
}

// H' for T <= 64 is one digest of LE32(T) || input. Longer outputs are
// checked against libargon2 through whole hashes (argon2_oracle_test.cpp).
TEST(Blake2b, VariableLengthHashUpToSixtyFourBytesIsOneLengthPrefixedDigest) {
    const std::string input = "argon2";
    for (std::size_t length : {1u, 4u, 32u, 64u}) {
        std::vector<std::uint8_t> out(length);
        // Passing the input as two pieces split after two bytes also shows that the pieces are
        // hashed as if joined.
        variable_length_hash(out, {bytes_of(input).first(2), bytes_of(input).subspan(2)});
        // Writes LE32(length) by hand. Every length here is under 256, so only the first byte is
        // nonzero; for example, 32 gives 0x20, 0, 0, 0 ahead of the text.
        const std::string prefixed = std::string{static_cast<char>(length), 0, 0, 0} + input;
        EXPECT_EQ(to_hex(out), digest_hex(bytes_of(prefixed), length)) << length;
    }
}

}  // namespace
}  // namespace gridkey::pass_gen::argon2
