/*
 * Tables of what the caller checks accept for a request's origin, host and fetch mode, each
 * compared as exact text.
 */
#include <string_view>

#include <gtest/gtest.h>

#include "shell/caller_check.h"

namespace gridkey::shell {
namespace {

TEST(CallerCheck, OnlyExtensionOrigins) {
    // Only the three extension schemes followed by :// pass, matched from the first character, so
    // a leading space or an extra letter fails. An empty id after :// is still accepted.
    const struct {
        std::string_view origin;
        bool allowed;
    } cases[] = {
        {"chrome-extension://abcdefghijklmnop", true},
        {"moz-extension://0c3e1b2a-1111-2222-3333-444455556666", true},
        {"safari-web-extension://ABCD", true},
        {"chrome-extension://", true},
        {"https://example.com", false},
        {"http://127.0.0.1:7705", false},
        {"null", false},
        {"", false},
        {"chrome-extension:/abc", false},
        {" chrome-extension://abc", false},
        {"xmoz-extension://abc", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_allowed_origin(c.origin), c.allowed) << c.origin;
}

TEST(CallerCheck, OnlyThisServicesHostAnyCase) {
    const struct {
        std::string_view host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:7705", true},
        {"localhost:7705", true},
        {"LOCALHOST:7705", true},
        {"LocalHost:7705", true},
        {"127.0.0.1", false},
        {"localhost", false},
        {"localhost:7706", false},
        {"evil.example:7705", false},
        {"127.0.0.1:7705.evil.example", false},
        {"localhost:77051", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_allowed_host(c.host), c.allowed) << c.host;
}

TEST(CallerCheck, OnlyCorsFetchMode) {
    // The mode must be exactly cors; a trailing space or any other token fails.
    const struct {
        std::string_view mode;
        bool allowed;
    } cases[] = {
        {"cors", true},
        {"no-cors", false},
        {"navigate", false},
        {"same-origin", false},
        {"websocket", false},
        {"CORS", false},  // browsers send the token in lower case only
        {"cors ", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_allowed_fetch_mode(c.mode), c.allowed) << c.mode;
}

}  // namespace
}  // namespace gridkey::shell
