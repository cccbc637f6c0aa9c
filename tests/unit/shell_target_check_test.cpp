/*
 * Tests check_target, which splits a request target at its first '?' into a path and a kept target
 * and cuts the kept target at '#'. It returns nullopt when a byte is not allowed in the part it
 * falls in.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "shell/target_check.h"

namespace gridkey::shell {
namespace {

struct TargetCase {
    std::string raw;
    std::optional<std::string> path;  // nullopt: refused
    // Left empty for refused cases, where it is never compared.
    std::string target = {};
};

TEST(TargetCheck, SplitsAndRefusesByTheByteTables) {
    // "/a?b#\"<> \x7f\xff" passes because bytes after '#' are dropped before any query check,
    // while the same bytes inside a query refuse the target.
    const TargetCase cases[] = {
        {"/share_key", "/share_key", "/share_key"},
        {"/share_key?x=1", "/share_key", "/share_key?x=1"},
        {"/js_request?{%22a%22:[1,2]}", "/js_request", "/js_request?{%22a%22:[1,2]}"},
        // "?" and "#" may follow in a query; "#" ends it.
        {"/a??b?", "/a", "/a??b?"},
        {"/a?b#c", "/a", "/a?b"},
        {"/a#b?c", "/a", "/a"},
        {"/a?b#\"<> \x7f\xff", "/a", "/a?b"},
        {"/a?#", "/a", "/a?"},
        {"", "", ""},
        // The path takes the quote and braces, the query does not take the quote.
        {"/\"{|}~!$;=@_[\\]^", "/\"{|}~!$;=@_[\\]^", "/\"{|}~!$;=@_[\\]^"},
        {"/a?\"", std::nullopt},
        {"/a?[]{}|~`^\\:,@", "/a", "/a?[]{}|~`^\\:,@"},
        // Bytes refused in the path.
        {"/a`", std::nullopt},
        {"/a<", std::nullopt},
        {"/a>", std::nullopt},
        {"/a b", std::nullopt},
        {"/a\x7f", std::nullopt},
        {"/a\x80", std::nullopt},
        // Bytes refused in the query.
        {"/a?b c", std::nullopt},
        {"/a?<", std::nullopt},
        {"/a?>", std::nullopt},
        {"/a?\t", std::nullopt},
        {"/a?\x7f", std::nullopt},
        {"/a?\xc3\xa9", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto checked = check_target(c.raw);
        // Refusal must match first; only accepted targets have fields to compare.
        ASSERT_EQ(checked.has_value(), c.path.has_value());
        if (!checked) continue;
        EXPECT_EQ(checked->path, *c.path);
        EXPECT_EQ(checked->target, c.target);
    }
}

TEST(TargetCheck, EveryPrintableByteOutsideTheQuoteAndAnglesPassesInAQuery) {
    // 0x21 to 0x7E is visible ASCII; space, tab, DEL and bytes from 0x80 up are refused in the
    // table above.
    for (int c = 0x21; c <= 0x7E; ++c) {
        // '#' is skipped because it ends the query instead of being checked in it.
        if (c == '"' || c == '<' || c == '>' || c == '#') continue;
        const std::string raw = std::string("/q?") + static_cast<char>(c);
        EXPECT_TRUE(check_target(raw).has_value()) << "byte " << c;
    }
}

}  // namespace
}  // namespace gridkey::shell
