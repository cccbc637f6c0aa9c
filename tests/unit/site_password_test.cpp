/*
 * Tests site_password, which turns a site's salt, complexity, length and mask under kHashTwo into
 * a password or a Fault. The expected texts are built here from crypt::text_digest. The table
 * shows complexity 2 using a digest of the digest, complexity 3 reading the digest's bytes as
 * Latin-1 characters in UTF-8, and other complexities keeping the hex text, each cut to the
 * requested length. Further tests check that complexity 3 cuts only between characters, and how a
 * mask reshapes the result.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/hex.h"
#include "common/json.h"
#include "crypt/digest.h"
#include "pass_gen/site_password.h"

namespace gridkey::pass_gen {
namespace {

constexpr std::string_view kHashTwo = "\u00e9 session secret \\uD800";
constexpr std::string_view kSalt = "site salt";

// The password, or nullopt when the derivation refuses its input.
std::optional<std::string> password(std::string_view complexity, std::string_view length, std::string_view mask) {
    auto derived = site_password({kSalt, complexity, length, mask}, kHashTwo);
    if (std::holds_alternative<Fault>(derived)) return std::nullopt;
    return std::get<std::string>(std::move(derived));
}

// The texts the derivation starts from, built independently of it.
std::string plain_digest() { return crypt::text_digest({kHashTwo, kSalt}); }
// Complexity 2 must match this digest of the plain digest given twice.
std::string double_digest() {
    const std::string k = plain_digest();
    return crypt::text_digest({std::string_view(k), std::string_view(k)});
}
// Well-formed UTF-16 to UTF-8, for building masks.
std::string utf8_of(const std::u16string& units) {
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t c = units[i];
        // Joins a surrogate pair into one code point, e.g. D83D DD11 gives 0x10000 + (0x3D << 10)
        // + 0x111 = 0x1F511. A high unit must be followed by its low one.
        if (c >= 0xD800 && c <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        // The code point then takes one to four UTF-8 bytes by range, and the top bits of the
        // first byte give the count.
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            text += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))};
        } else {
            text += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
                     static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        }
    }
    return text;
}

// Each byte is one Latin-1 character: below 0x80 it stays as it is, and above it takes two bytes,
// e.g. 0xE9 becomes 0xC3 0xA9.
std::string latin1_to_utf8(const std::string& bytes) {
    std::string text;
    for (const unsigned char byte : bytes) {
        if (byte < 0x80) {
            text += static_cast<char>(byte);
        } else {
            text += static_cast<char>(0xC0 | byte >> 6);
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

TEST(SitePassword, DerivedTextTable) {
    const std::string plain = plain_digest();
    const std::string twice = double_digest();
    const auto raw = from_hex(plain).value();
    const std::string characters = latin1_to_utf8(std::string(raw.begin(), raw.end()));

    struct Case {
        std::string complexity;
        std::string length;
        std::optional<std::string> password;  // nullopt: refused
    };
    // Lengths are whole decimal numbers. Leading zeros are allowed, while blanks, signs, fractions
    // and empty text are refused. Complexities 1 and 2 refuse lengths past 128, but complexity 3
    // takes any length past its end as the whole text, even one past 2^64.
    const Case cases[] = {
        {"1", "12", plain.substr(0, 12)},
        {"1", "0", ""},
        {"1", "128", plain},
        {"1", "129", std::nullopt},
        {"2", "12", twice.substr(0, 12)},
        {"2", "64", twice.substr(0, 64)},
        {"2", "129", std::nullopt},
        {"9", "64", plain.substr(0, 64)},
        {"\"3\"", "12", plain.substr(0, 12)},  // a complexity stored as a string keeps the hex text
        {"33", "12", plain.substr(0, 12)},
        {"3", "0", ""},
        {"3", "64", characters.substr(0, [&] {
             // Starts at 64 and steps over continuation bytes (10xxxxxx), so a cut falling inside
             // a two-byte character moves one byte on, to 65.
             std::size_t cut = 64;
             while (cut < characters.size() && (static_cast<unsigned char>(characters[cut]) & 0xC0) == 0x80) ++cut;
             return cut;
         }())},
        {"3", std::to_string(characters.size()), characters},
        {"3", "128", characters},  // past the end: the whole text
        {"3", "100000", characters},
        {"3", std::string(40, '9'), characters},  // past 2^64: still past the end
        {"1", std::string(30, '0') + "12", plain.substr(0, 12)},
        {"1", std::string(40, '9'), std::nullopt},
        {"1", "", std::nullopt},
        {"1", "-1", std::nullopt},
        {"1", "1.0", std::nullopt},
        {"1", "12 ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.complexity + " / " + c.length);
        // Mask "0" leaves the derived text as it is in every row.
        EXPECT_EQ(password(c.complexity, c.length, "0"), c.password);
    }
}

TEST(SitePassword, ComplexityThreeCutsOnCharacterBoundaries) {
    // The 64 digest bytes take one or two UTF-8 bytes each, hence 64 to 128.
    const std::string whole = password("3", "100000", "0").value();
    EXPECT_GE(whole.size(), 64u);
    EXPECT_LE(whole.size(), 128u);
    for (std::size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        const std::string cut = password("3", std::to_string(length), "0").value();
        EXPECT_EQ(whole.compare(0, cut.size(), cut), 0);
        // A cut inside a two-byte character moves one byte on, so the result is length or length +
        // 1.
        EXPECT_TRUE(cut.size() == length || cut.size() == length + 1);
        EXPECT_NO_THROW(json_text(Json(cut)));  // the strict writer refuses broken UTF-8
    }
}

TEST(SitePassword, MaskMixing) {
    const std::string plain = plain_digest();
    // The result is as long as the mask: an empty mask gives an empty password, and "abc" gives
    // three bytes.
    EXPECT_EQ(password("1", "20", ""), "");
    EXPECT_EQ(password("1", "20", "abc").value().size(), 3u);

    // A mask made from the derived text turns it into a chosen password.
    const std::u16string chosen = u"My p\u00e4ssw\u00f6rd \U0001F511!";
    std::u16string mask_units(chosen.size(), u'\0');
    // The plain digest is ASCII hex, so each UTF-16 unit can be XORed with it directly.
    for (std::size_t i = 0; i < chosen.size(); ++i) mask_units[i] = static_cast<char16_t>(chosen[i] ^ plain[i]);
    // XOR with ASCII keeps every unit in its block, so the mask stays valid UTF-16.
    const std::string mask = utf8_of(mask_units);
    // Mixing this mask into the same derived text gives back the chosen text, as XOR undoes
    // itself.
    EXPECT_EQ(password("1", "64", mask), "My p\u00e4ssw\u00f6rd \U0001F511!");

    // A derived text of one unit splits the mask's surrogate pair.
    EXPECT_EQ(site_password({kSalt, "1", "1", "\U0001F511"}, kHashTwo), (std::variant<std::string, Fault>(Fault::unpaired_surrogate)));
    // Length two covers both units, giving the single four-byte UTF-8 character.
    EXPECT_EQ(password("1", "2", "\U0001F511").value().size(), 4u);
}

}  // namespace
}  // namespace gridkey::pass_gen
