#include "store/site_pattern.h"

#include <vector>

#include "common/abandoned.h"

namespace gridkey::store {
namespace {

// Members of the Unicode classes, as they stand inside brackets.
constexpr std::string_view kDigitMembers = "\\p{Nd}";
constexpr std::string_view kNonDigitMembers = "\\P{Nd}";
constexpr std::string_view kWordMembers = "\\p{L}\\p{M}\\p{Nd}\\p{Pc}";
constexpr std::string_view kSpaceMembers = "\\x{9}-\\x{D}\\x{85}\\p{Z}";  // the White_Space property
constexpr std::string_view kComplementStandIn = "\\x{21}";

std::string bracketed(std::string_view members, bool negated) {
    std::string out = negated ? "[^" : "[";
    out.append(members).append("]");
    return out;
}

// The class starting at pattern[start] == '['. Returns the index after its
// closing bracket, or npos when it is not closed (then nothing is written
// and the rest is copied as it stands, for the engine to report).
std::size_t translate_class(std::string_view pattern, std::size_t start, std::string& out, bool& untranslatable) {
    std::size_t at = start + 1;
    const bool negated = at < pattern.size() && pattern[at] == '^';
    if (negated) ++at;
    std::string members;
    std::vector<std::string_view> complements;  // \W and \S: only expressible outside the brackets
    bool first = true;
    bool after_range_dash = false;  // the last member is a "-" that would start a range
    bool after_complement = false;  // the last member was \W or \S, moved out
    while (at < pattern.size()) {
        const char c = pattern[at];
        if (c == ']' && !first) break;
        const bool range_dash_before = after_range_dash;
        const bool complement_before = after_complement;
        // A "-" right after \W or \S is a plain dash to the engine.
        after_range_dash = c == '-' && !first && !complement_before;
        after_complement = false;
        first = false;
        if (c == '[' && at + 1 < pattern.size() && pattern[at + 1] == ':') {
            // A named ASCII class such as [:alpha:], copied whole.
            const std::size_t end = pattern.find(":]", at + 2);
            if (end != std::string_view::npos) {
                members.append(pattern.substr(at, end + 2 - at));
                at = end + 2;
                continue;
            }
        }
        if (c != '\\' || at + 1 >= pattern.size()) {
            // With \W or \S gone from before it, a raw "-" would join the
            // members on both sides into a range.
            if (c == '-' && complement_before)
                members.append("\\-");
            else
                members.push_back(c);
            ++at;
            continue;
        }
        const char escaped = pattern[at + 1];
        switch (escaped) {
            case 'd': members.append(kDigitMembers); break;
            case 'D': members.append(kNonDigitMembers); break;
            case 'w': members.append(kWordMembers); break;
            case 's': members.append(kSpaceMembers); break;
            case 'W':
            case 'S':
                // "a-\W" is an invalid range to the engine; moving \W out
                // of the brackets would make it a valid class.
                if (range_dash_before) {
                    members.append(pattern.substr(at, 2));
                } else {
                    complements.push_back(escaped == 'W' ? kWordMembers : kSpaceMembers);
                    // Keeps the members on both sides apart, so that they
                    // join into nothing new: not "\1\S0" into the octal
                    // "\10", not "[[\W:alpha:]" into the named class
                    // "[:alpha:]". A "!" is neither a word nor a space
                    // character, so the class stays the same.
                    members.append(kComplementStandIn);
                    after_complement = true;
                }
                break;
            default: members.append(pattern.substr(at, 2));
        }
        at += 2;
    }
    if (at >= pattern.size()) return std::string_view::npos;

    if (complements.empty()) {
        out.append(bracketed(members, negated));
    } else if (negated) {
        untranslatable = true;
    } else {
        // [A\W] is A or a non-word character.
        out.append("(?:").append(bracketed(members, false));
        for (const std::string_view complement : complements) out.append("|").append(bracketed(complement, true));
        out.append(")");
    }
    return at + 1;
}

// The engine stops compiling past the budget of `memory`, which is what
// makes the sizing compile cheap.
std::unique_ptr<RE2> compile_with(const std::string& pattern, std::int64_t memory) {
    RE2::Options options(RE2::Quiet);
    options.set_max_mem(memory);
    return std::make_unique<RE2>(pattern, options);
}

}  // namespace

std::optional<std::string> with_unicode_classes(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size());
    std::size_t at = 0;
    while (at < pattern.size()) {
        const char c = pattern[at];
        if (c == '[') {
            bool untranslatable = false;
            const std::size_t next = translate_class(pattern, at, out, untranslatable);
            if (untranslatable) return std::nullopt;
            if (next == std::string_view::npos) {
                out.append(pattern.substr(at));
                break;
            }
            at = next;
            continue;
        }
        if (c != '\\' || at + 1 >= pattern.size()) {
            out.push_back(c);
            ++at;
            continue;
        }
        const char escaped = pattern[at + 1];
        if (escaped == 'Q') {
            // Quoted text up to \E (or the end) is literal.
            const std::size_t end = pattern.find("\\E", at + 2);
            const std::size_t stop = end == std::string_view::npos ? pattern.size() : end + 2;
            out.append(pattern.substr(at, stop - at));
            at = stop;
            continue;
        }
        switch (escaped) {
            case 'd': out.append(kDigitMembers); break;
            case 'D': out.append(kNonDigitMembers); break;
            case 'w': out.append(bracketed(kWordMembers, false)); break;
            case 'W': out.append(bracketed(kWordMembers, true)); break;
            case 's': out.append(bracketed(kSpaceMembers, false)); break;
            case 'S': out.append(bracketed(kSpaceMembers, true)); break;
            default: out.append(pattern.substr(at, 2));
        }
        at += 2;
    }
    return out;
}

SitePattern::SitePattern(std::string_view pattern, std::chrono::milliseconds time_limit)
    : deadline_(std::chrono::steady_clock::now() + time_limit) {
    const std::optional<std::string> unicode = with_unicode_classes(pattern);
    if (!unicode) abandon("Err: find_login pattern is invalid");
    const auto sized = compile_with(*unicode, kPatternSizingMemory);
    if (!sized->ok()) abandon("Err: find_login pattern is invalid or too large");
    if (sized->ProgramSize() > kMaxPatternProgramSize) abandon("Err: find_login pattern is too large");
    compiled_ = compile_with(*unicode, kPatternMatchingMemory);
    if (!compiled_->ok()) abandon("Err: find_login pattern is invalid");
}

bool SitePattern::found_in(std::string_view url) {
    if (++urls_since_clock_ == kUrlsPerClockReading) {
        urls_since_clock_ = 0;
        if (std::chrono::steady_clock::now() > deadline_) abandon("Err: find_login pattern ran past its time limit");
    }
    // Match() without submatches: PartialMatch() costs twice as much per call,
    // and find_login makes one call per stored site.
    return compiled_->Match(re2::StringPiece(url.data(), url.size()), 0, url.size(), RE2::UNANCHORED, nullptr, 0);
}

}  // namespace gridkey::store
