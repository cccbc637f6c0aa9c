/*
 * Pure checks of header values: an Origin passes on a browser-extension scheme prefix, a Host only
 * on the loopback name and port in any letter case, a fetch mode only on an exact "cors".
 */
#include "shell/caller_check.h"

#include <array>

namespace gridkey::shell {
namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only ASCII A to Z, so "LOCALHOST:7705" matches while other bytes compare
        // unchanged.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

bool is_allowed_origin(std::string_view origin) {
    constexpr std::array<std::string_view, 3> kExtensionSchemes{
        "chrome-extension://", "moz-extension://", "safari-web-extension://"};
    for (const auto scheme : kExtensionSchemes) {
        // Any extension id after the scheme passes.
        if (origin.starts_with(scheme)) return true;
    }
    return false;
}

bool is_allowed_host(std::string_view host) {
    return equal_ignoring_case(host, "127.0.0.1:7705") || equal_ignoring_case(host, "localhost:7705");
}

bool is_allowed_fetch_mode(std::string_view mode) { return mode == "cors"; }

}  // namespace gridkey::shell
