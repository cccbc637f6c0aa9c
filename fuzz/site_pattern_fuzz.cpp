// find_login's pattern compiler and matcher. Input: the pattern, a line feed,
// then the url. Beyond not crashing, rewriting the Perl classes into their
// Unicode forms must never change whether a pattern is valid, nor what it
// finds in an ASCII url: there the Unicode forms match what the ASCII ones
// do (but for the vertical tab, which only the Unicode \s takes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <re2/re2.h>

#include "common/abandoned.h"
#include "common/utf8.h"
#include "store/site_pattern.h"

namespace {

using gridkey::store::SitePattern;

bool compiles(std::string_view pattern, RE2::ErrorCode& error) {
    RE2::Options options(RE2::Quiet);
    options.set_max_mem(gridkey::store::kPatternSizingMemory);
    const RE2 compiled(re2::StringPiece(pattern.data(), pattern.size()), options);
    error = compiled.error_code();
    return compiled.ok();
}

bool is_plain_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) > 0x7F || c == '\v') return false;
    return true;
}

bool finds(std::string_view pattern, std::string_view url) {
    RE2::Options options(RE2::Quiet);
    options.set_max_mem(gridkey::store::kPatternMatchingMemory);
    const RE2 compiled(re2::StringPiece(pattern.data(), pattern.size()), options);
    return RE2::PartialMatch(re2::StringPiece(url.data(), url.size()), compiled);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = input.find('\n');
    const std::string_view pattern = input.substr(0, line_end);
    const std::string_view url = line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
    // Requests are JSON, so both are always valid UTF-8.
    if (!gridkey::is_valid_utf8(pattern) || !gridkey::is_valid_utf8(url)) return -1;

    if (const auto unicode = gridkey::store::with_unicode_classes(pattern)) {
        RE2::ErrorCode original_error, unicode_error;
        const bool original_ok = compiles(pattern, original_error);
        const bool unicode_ok = compiles(*unicode, unicode_error);
        // Unicode classes make programs larger, so only "too large" may differ.
        if (original_ok != unicode_ok && original_error != RE2::ErrorPatternTooLarge &&
            unicode_error != RE2::ErrorPatternTooLarge)
            std::abort();
        if (original_ok && unicode_ok && is_plain_ascii(url) &&
            finds(pattern, url) != finds(*unicode, url))
            std::abort();
    }
    try {
        SitePattern compiled(pattern, std::chrono::hours(1));
        (void)compiled.found_in(url);
    } catch (const gridkey::Abandoned&) {
    }
    return 0;
}
