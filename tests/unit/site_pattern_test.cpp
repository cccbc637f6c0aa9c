#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "common/abandoned.h"
#include "store/site_pattern.h"

namespace gridkey::store {
namespace {

bool found(const std::string& pattern, const std::string& url) {
    SitePattern compiled(pattern);
    return compiled.found_in(url);
}

struct MatchCase {
    const char* pattern;
    const char* url;
    bool expected;
};

TEST(SitePattern, PerlClassesAreUnicodeAware) {
    const MatchCase cases[] = {
        // U+0661 ARABIC-INDIC DIGIT ONE, U+00E9 e acute, U+00A0 and U+2003 spaces.
        {"\\d", "shop\u0661", true},
        {"^\\d+$", "\u0661\u0662\u0663", true},
        {"^\\D$", "\u0661", false},
        {"^\\D$", "x", true},
        {"^\\w+$", "caf\u00e9_1", true},
        {"^\\W$", "\u00e9", false},
        {"^\\W$", "-", true},
        {"a\\sb", "a\u00a0b", true},
        {"a\\sb", "a\u2003b", true},
        {"a\\sb", "a\vb", true},
        {"^\\S+$", "a\u00a0b", false},
        // Inside brackets, also next to other members.
        {"^[\\d.]+$", "\u0661.\u0662", true},
        {"^[^\\d]$", "\u0663", false},
        {"^[x\\w]$", "\u00e9", true},
        {"^[a\\W]$", "-", true},
        {"^[a\\W]$", "a", true},
        {"^[a\\W]$", "\u00e9", false},
        {"^[\\W^]$", "^", true},
        {"^[\\W^]$", "x", false},
        {"^[]\\W]+$", "]-", true},
        // Moving \W or \S out of the brackets joins what stood on either side
        // of it; that must make no named class, no error and no range.
        {"^[[\\W:alpha:]$", "b", false},
        {"^[[\\W:alpha:]$", ":", true},
        {"^[[:x\\:\\W]$", ":", true},
        {"^[[:x\\:\\W]$", "-", true},
        {"^[b\\W-z]$", "c", false},
        {"^[b\\W-z]$", "z", true},
        {"^[b\\W-a]$", "-", true},
        {"^[\\01\\W0]$", "0", true},  // octal \01, then 0: not the octal \010
        // What is not a Perl class stays as written.
        {"\\\\d", "\\d", true},
        {"\\\\d", "5", false},
        {"\\Q\\d\\E", "\\d", true},
        {"\\Q\\d\\E", "5", false},
        {"\\Q\\d", "x\\d", true},
        {"[[:digit:]]", "\u0661", false},
        {"[[:digit:]]", "1", true},
        {"\\p{Greek}", "\u03b1", true},
        {"(?i)SHOP", "my-shop-login", true},
        {"^shop", "my-shop-login", false},
    };
    for (const auto& c : cases) EXPECT_EQ(found(c.pattern, c.url), c.expected) << c.pattern << " in " << c.url;
}

TEST(SitePattern, RefusesInvalidAndOversizedPatterns) {
    std::string issue_pattern;  // compiles to about 270,000 instructions
    for (int i = 0; i < 30; ++i) issue_pattern += "(?:.?){1000}";
    issue_pattern += "Q";
    const std::string refused[] = {
        "(?=x)",        "(a)\\1",   "[",  "x{1001}", "\\8",
        // \W and \S cannot be expressed inside a negated class; "a-\W" is no range.
        "[^\\W]",       "[^a\\S]",  "[a-\\W]",
        // \1 is a back reference even when \S parts it from a 0.
        "[\\1\\S0]",
        issue_pattern,  "\\w{10}",  "(?:a{2,1000}){100}",
    };
    for (const auto& pattern : refused) EXPECT_THROW(SitePattern{pattern}, Abandoned) << pattern;
}

TEST(SitePattern, AcceptsProgramsUpToTheBound) {
    // About 9,000 instructions: large, but within the bound.
    EXPECT_TRUE(found("(?:.?){1000}", "https://example.com/"));
    EXPECT_TRUE(found("\\w\\w\\w\\w\\w\\w\\w", "https://example.com/"));
}

TEST(SitePattern, AbandonsOnceItsTimeLimitHasPassed) {
    SitePattern generous("shop", std::chrono::hours(1));
    EXPECT_TRUE(generous.found_in("my-shop"));
    SitePattern spent("shop", std::chrono::milliseconds(-1));
    EXPECT_THROW(spent.found_in("my-shop"), Abandoned);
}

}  // namespace
}  // namespace gridkey::store
