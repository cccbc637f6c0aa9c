// The url pattern of `find_login` (and of `gridkey store search`, which
// finds what find_login finds): compiled once per request, then searched
// anywhere in each record's url.
//
// The pattern is outside input and runs over every stored site while all
// other requests wait, so its cost is bounded twice: a pattern whose program
// is too large to run in time is refused like an invalid one, and a search
// that still runs past its time limit abandons the request. Not shared
// between threads; one per request.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <re2/re2.h>

namespace gridkey::store {

// Patterns compiling to more instructions than this are refused. With the
// matching memory below, the engine's fast automaton has room for every
// pattern within the bound on a list of 10,000 ordinary urls, so it never
// falls back to the engine whose cost is url bytes times program size
// (bench/site_pattern_bench.cpp).
inline constexpr int kMaxPatternProgramSize = 10'000;

// The first compile only measures the program, with a budget that makes the
// engine give up soon after kMaxPatternProgramSize instructions: some
// patterns take time quadratic in their program size to compile.
inline constexpr std::int64_t kPatternSizingMemory = 256 << 10;
// Memory for the compiled program and the automaton's state cache while the
// pattern runs over the list; it is freed when the request ends.
inline constexpr std::int64_t kPatternMatchingMemory = 8 << 20;

// Compiling and searching together, for one request. Long urls can still
// make a pattern within the size bound fall back to the slow engine; this
// keeps such a request from holding every other one for seconds.
inline constexpr std::chrono::milliseconds kPatternTimeLimit{500};

// The pattern with the classes \d, \D, \w, \W, \s and \S written as their
// Unicode forms (decimal digits, letters/marks/digits/connectors, white
// space), which the engine would otherwise read as ASCII only. nullopt when
// \W or \S stands inside a negated bracket class, which the engine's syntax
// cannot express in Unicode form. Everything else is left as written; \b
// and \B stay ASCII word boundaries (the engine has no Unicode boundary and
// no look-around to build one).
std::optional<std::string> with_unicode_classes(std::string_view pattern);

class SitePattern {
public:
    // UTF-8, case-sensitive unless the pattern says otherwise. An invalid
    // pattern, or one whose program is too large, abandons the request.
    explicit SitePattern(std::string_view pattern, std::chrono::milliseconds time_limit = kPatternTimeLimit);

    // Whether the pattern occurs anywhere in `url`. Abandons the request once
    // the time limit, counted from the compile, has passed (looked at every
    // kUrlsPerClockReading urls: reading the clock costs a third of a
    // simple match).
    bool found_in(std::string_view url);

private:
    static constexpr unsigned kUrlsPerClockReading = 16;
    std::chrono::steady_clock::time_point deadline_;
    unsigned urls_since_clock_ = kUrlsPerClockReading - 1;  // the first url reads it
    std::unique_ptr<RE2> compiled_;
};

}  // namespace gridkey::store
