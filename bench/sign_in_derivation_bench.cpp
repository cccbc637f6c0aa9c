// The sign-in derivation alone, in-process, on a store written beforehand:
// the yardstick for login_gen measured end to end by bench/sign_in_load.py.
// It reads the profile, derives the secrets and opens the site list, as a
// sign-in does once its cells are known.
//
//   GRIDKEY_BENCH_ACCOUNT=<account folder ending in /dat/>
//   GRIDKEY_BENCH_INPUT=<file holding the {folder, pass} text with cell strings>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "common/json.h"
#include "pass_gen/sign_in.h"
#include "store/credential_reader.h"
#include "store/profile.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void SignInDerivation(benchmark::State& state) {
    const std::string settings = environment("GRIDKEY_BENCH_ACCOUNT") + "settings/";
    std::ifstream file(environment("GRIDKEY_BENCH_INPUT"), std::ios::binary);
    std::stringstream input;
    input << file.rdbuf();
    gridkey::Json parsed;
    if (environment("GRIDKEY_BENCH_ACCOUNT").empty() || !gridkey::try_parse_json(input.str(), parsed)) {
        state.SkipWithError("set GRIDKEY_BENCH_ACCOUNT and GRIDKEY_BENCH_INPUT");
        return;
    }
    const std::vector<std::string> cells = parsed["pass"].get<std::vector<std::string>>();
    const std::vector<std::string_view> views(cells.begin(), cells.end());
    for (auto _ : state) {
        const gridkey::store::AccountProfile profile = gridkey::store::read_account_profile(settings);
        const auto derived = gridkey::pass_gen::derive_sign_in_secrets(
            {views, profile.mask_one_text, profile.mask_two_text, profile.salt_text});
        const auto* secrets = std::get_if<gridkey::pass_gen::SignInSecrets>(&derived);
        if (secrets == nullptr ||
            !gridkey::store::open_site_list(settings, profile, secrets->hash_three, secrets->hash_one)) {
            state.SkipWithError("the derived secrets do not open the store");
        }
    }
}
BENCHMARK(SignInDerivation)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
