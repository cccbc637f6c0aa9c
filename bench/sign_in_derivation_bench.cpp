// The sign-in derivation alone, in-process, on a store written beforehand:
// the yardstick for login_gen measured end to end by bench/sign_in_load.py.
//
//   GRIDKEY_BENCH_ACCOUNT=<account folder ending in /dat/>
//   GRIDKEY_BENCH_INPUT=<file holding the {folder, pass} text with cell strings>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "pass_gen/sign_in.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void SignInDerivation(benchmark::State& state) {
    const std::string account_folder = environment("GRIDKEY_BENCH_ACCOUNT");
    std::ifstream file(environment("GRIDKEY_BENCH_INPUT"), std::ios::binary);
    std::stringstream input;
    input << file.rdbuf();
    if (account_folder.empty() || input.str().empty()) {
        state.SkipWithError("set GRIDKEY_BENCH_ACCOUNT and GRIDKEY_BENCH_INPUT");
        return;
    }
    for (auto _ : state) {
        const std::string result = gridkey::pass_gen::sign_in(input.str(), account_folder);
        if (result.front() != '{') state.SkipWithError(("sign-in answered " + result).c_str());
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(SignInDerivation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
