/*
 * Wraps RE2: a pattern is compiled once, an invalid one abandons the request, and each search is
 * unanchored.
 */
#include "requests/site_pattern.h"

#include "common/abandoned.h"

namespace gridkey::requests {

std::unique_ptr<RE2> compile_site_pattern(std::string_view pattern) {
    // Quiet stops RE2 from logging compile errors.
    RE2::Options options(RE2::Quiet);
    auto compiled = std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    if (!compiled->ok()) abandon("Err: find_login pattern is invalid");
    return compiled;
}

bool pattern_found_in(const RE2& pattern, std::string_view url) {
    return RE2::PartialMatch(re2::StringPiece(url.data(), url.size()), pattern);
}

}  // namespace gridkey::requests
