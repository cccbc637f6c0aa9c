// find_login's pattern over 10,000 urls: compiling it and searching every
// url, for ordinary patterns and for the most costly ones found, refused or
// not, without the time limit that ends a request. Each figure is the whole
// command's pattern work; the bound to hold is under 1 s for every pattern,
// which the size bound alone holds for the ordinary urls and the time limit
// for the long ones.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/abandoned.h"
#include "store/site_pattern.h"

namespace {

using gridkey::store::SitePattern;

constexpr int kSites = 10000;

std::string repeated(const std::string& part, int times, const std::string& tail = "") {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out + tail;
}

// The urls of bench/site_commands_bench.cpp, and a second list of urls padded
// to about 100 bytes: the automaton needs more states for longer urls.
std::vector<std::string> urls(std::size_t padding) {
    std::vector<std::string> out;
    for (int i = 0; i < kSites; ++i) {
        const std::string id = "site-" + std::to_string(i);
        out.push_back("https://" + (i % 100 == 0 ? id + "-shop" : id) + ".example.com/login" +
                      std::string(padding, static_cast<char>('a' + i % 26)));
    }
    return out;
}

const std::vector<std::string> kPatterns = {
    "shop",
    "^https://[a-z0-9-]+\\.example\\.com/",
    "(?i)\\bSHOP\\b",
    // Refused: the pattern that held the service for minutes, and one that
    // compiles in time quadratic to its size.
    repeated("(?:.?){1000}", 30, "Q"),
    repeated("(?:a{2,1000})", 100),
    // Accepted, just under the bound: every position active at once, many
    // content-dependent states, Unicode classes, nested counted repeats.
    "(?:.?){1000}Q",
    repeated("(?:.?){500}", 2, "Q"),
    "(?:[a-m]?[n-z]?.?){760}Q",
    "(?:[0-4].{0,20}){40}Q",
    "(?:[^a].?){600}Q",
    repeated("\\w", 7, "Q"),
    "(?:\\w?\\W?\\d?){3}Q",
    "(?:.{0,30}){30}Q",
    "(?i)(?:s.?i.?t.?e.?){150}Q",
    repeated("(?:a{2,1000})", 4),
};

void BM_FindLoginPattern(benchmark::State& state) {
    const std::string& pattern = kPatterns[static_cast<std::size_t>(state.range(0))];
    static const std::vector<std::string> short_urls = urls(0);
    static const std::vector<std::string> long_urls = urls(60);
    const auto& list = state.range(1) ? long_urls : short_urls;
    bool accepted = true;
    int matches = 0;
    for (auto _ : state) {
        matches = 0;
        try {
            // No time limit here: the figure is what the search would cost.
            SitePattern compiled(pattern, std::chrono::hours(1));
            for (const auto& url : list) matches += compiled.found_in(url);
            accepted = true;
        } catch (const gridkey::Abandoned&) {
            accepted = false;
        }
    }
    state.counters["accepted"] = accepted;
    state.counters["matches"] = matches;
    state.SetLabel(pattern.size() > 40 ? pattern.substr(0, 37) + "..." : pattern);
}
BENCHMARK(BM_FindLoginPattern)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(kPatterns.size()) - 1, 1), {0, 1}})
    ->ArgNames({"pattern", "long_urls"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
