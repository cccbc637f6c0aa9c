/*
 * Pins the digest helpers against fixed results. key_digest returns 64 hex digits and text_digest
 * 128 hex digits, and both also have raw-byte forms. Listed items are hashed as one run of bytes
 * with no separator. A byte list contributes the decimal text of each value, and text is hashed as
 * its UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "crypt/digest.h"

namespace gridkey::crypt {
namespace {

using ByteList = std::span<const std::uint8_t>;

TEST(Digest, FipsAbcExamples) {
    EXPECT_EQ(key_digest({"abc"}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(text_digest({std::string_view("abc")}),
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(Digest, EmptyListIsDigestOfNoBytes) {
    // An empty item list hashes zero bytes. Only a prefix of the longer digest is compared.
    EXPECT_EQ(key_digest({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(text_digest({}).substr(0, 16), "cf83e1357eefb8bd");
}

TEST(Digest, ItemsConcatenateWithoutSeparator) {
    EXPECT_EQ(key_digest({"ab", "c"}), key_digest({"a", "bc"}));
    EXPECT_EQ(text_digest({std::string_view("ab"), std::string_view("c")}), text_digest({std::string_view("abc")}));
}

TEST(Digest, ByteListContributesDecimalTextOfEachValue) {
    const std::vector<std::uint8_t> bytes{7, 200, 0};
    // The bytes 7, 200 and 0 contribute "7", "200" and "0", giving "72000", with no separators or
    // padding.
    EXPECT_EQ(text_digest({ByteList(bytes)}), text_digest({std::string_view("72000")}));

    const std::vector<std::uint8_t> first{1, 99, 255}, second{10, 0}, joined{1, 99, 255, 10, 0};
    EXPECT_EQ(text_digest({ByteList(first), ByteList(second)}), text_digest({ByteList(joined)}));

    // Longer than the internal chunk, so chunk boundaries are crossed.
    std::vector<std::uint8_t> many(1000);
    std::string decimal;
    for (std::size_t i = 0; i < many.size(); ++i) {
        // i * 37 wraps modulo 256, so the values mix one, two and three digits.
        many[i] = static_cast<std::uint8_t>(i * 37);
        decimal += std::to_string(many[i]);
    }
    EXPECT_EQ(text_digest({ByteList(many)}), text_digest({std::string_view(decimal)}));
}

TEST(Digest, NonAsciiTextContributesUtf8Bytes) {
    const std::vector<std::uint8_t> e_acute_bytes{0xC3, 0xA9};
    const std::string as_text(e_acute_bytes.begin(), e_acute_bytes.end());
    EXPECT_EQ(text_digest({std::string_view("\u00e9")}), text_digest({std::string_view(as_text)}));
    // é as two UTF-8 bytes differs from the single byte 0xE9, so text is hashed as given and not
    // re-encoded.
    EXPECT_NE(text_digest({std::string_view("\u00e9")}), text_digest({std::string_view("\xe9")}));
}

TEST(Digest, RawBytesMatchHexText) {
    // The raw forms hold the same bytes the hex spells, e.g. 0xdd for "dd" at the start.
    const auto raw = text_digest_bytes(std::string_view("abc"));
    EXPECT_EQ(raw[0], 0xdd);
    EXPECT_EQ(raw[63], 0x9f);
    EXPECT_EQ(key_digest_bytes({"abc"})[31], 0xad);
}

}  // namespace
}  // namespace gridkey::crypt
