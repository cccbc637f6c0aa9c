// One sign-in slow hash (Argon2id, 64 MiB, 5 passes, 4 lanes): gridkey's own
// against libargon2's plain argon2id_hash_raw, and each instruction-set path.
// The interleaved benchmarks run their contestants in alternating rounds in
// one process, so load from elsewhere on a shared machine falls on all alike;
// their counters are the figures to compare. Process CPU seconds (all
// threads, user and system) are reported too: far less sensitive to other
// load than the wall clock.
#include <benchmark/benchmark.h>

#include <argon2.h>
#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "pass_gen/argon2/argon2id.h"
#include "pass_gen/slow_hash.h"

namespace {

namespace argon2 = gridkey::pass_gen::argon2;
using gridkey::pass_gen::SlowHashMemory;
using Clock = std::chrono::steady_clock;

const std::vector<std::uint8_t> kPassword(64, 0x5a);
const std::string kSalt = "\"a realistic salt text\"";

std::span<const std::uint8_t> salt_bytes() {
    return {reinterpret_cast<const std::uint8_t*>(kSalt.data()), kSalt.size()};
}

gridkey::pass_gen::Argon2idInput sign_in_input() {
    gridkey::pass_gen::Argon2idInput input;
    input.password = kPassword;
    input.salt = salt_bytes();
    return input;
}

std::vector<std::uint8_t> plain_hash() {
    std::vector<std::uint8_t> out(gridkey::kSlowHashOutputBytes);
    argon2id_hash_raw(gridkey::kSlowHashPasses, gridkey::kSlowHashMemoryKiB, gridkey::kSlowHashLanes, kPassword.data(),
                      kPassword.size(), kSalt.data(), kSalt.size(), out.data(), out.size());
    return out;
}

// As one slow hash of a sign-in runs it: mapping and pre-faulting included.
std::vector<std::uint8_t> our_hash() {
    SlowHashMemory memory;
    const auto out = gridkey::pass_gen::slow_hash(kPassword, salt_bytes(), memory);
    return {out.begin(), out.end()};
}

double process_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall and CPU time of contestants run one after another in every round.
struct Contestant {
    Contestant(std::string name, std::function<std::vector<std::uint8_t>()> run)
        : name(std::move(name)), run(std::move(run)) {}

    std::string name;
    std::function<std::vector<std::uint8_t>()> run;
    Clock::duration wall{};
    double cpu_seconds = 0;
    std::vector<std::uint8_t> last;
};

void run_rounds(benchmark::State& state, std::vector<Contestant>& contestants) {
    for (auto _ : state) {
        for (Contestant& c : contestants) {
            const double cpu_start = process_cpu_seconds();
            const auto start = Clock::now();
            c.last = c.run();
            c.wall += Clock::now() - start;
            c.cpu_seconds += process_cpu_seconds() - cpu_start;
        }
    }
    const auto rounds = static_cast<double>(state.iterations());
    const Contestant& reference = contestants.front();
    for (const Contestant& c : contestants) {
        if (c.last != reference.last) state.SkipWithError((c.name + " gave another hash").c_str());
        state.counters[c.name + "_ms"] = std::chrono::duration<double, std::milli>(c.wall).count() / rounds;
        state.counters[c.name + "_cpu_ms"] = c.cpu_seconds * 1e3 / rounds;
        if (&c == &reference) continue;
        state.counters[c.name + "_over_" + reference.name] =
            std::chrono::duration<double>(c.wall) / std::chrono::duration<double>(reference.wall);
        state.counters[c.name + "_cpu_over_" + reference.name] = c.cpu_seconds / reference.cpu_seconds;
    }
}

// The figure of merit: ours (as the sign-in runs it) over the plain call.
void BM_OursOverPlainInterleaved(benchmark::State& state) {
    std::vector<Contestant> contestants = {{"plain", plain_hash}, {"ours", our_hash}};
    run_rounds(state, contestants);
}

// Each path this processor has, on prepared memory, with the sign-in's
// threads and with one thread; the plain call as the yardstick.
void BM_PathsInterleaved(benchmark::State& state) {
    SlowHashMemory memory;
    const auto input = sign_in_input();
    std::vector<Contestant> contestants = {{"plain", plain_hash}};
    for (const auto path : argon2::all_instruction_sets()) {
        if (!argon2::is_supported(path)) continue;
        const std::string name(argon2::instruction_set_name(path));
        for (const std::uint32_t threads : {argon2::default_execution(input.lanes).threads, 1u}) {
            contestants.push_back({name + "_" + std::to_string(threads) + "t", [&memory, input, path, threads] {
                                       return argon2::compute_argon2id(input, {memory.data(), memory.size()},
                                                                       {path, threads});
                                   }});
        }
    }
    run_rounds(state, contestants);
}

void BM_PlainArgon2idHashRaw(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(plain_hash());
}

void BM_OurSlowHash(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(our_hash());
}

}  // namespace

BENCHMARK(BM_OursOverPlainInterleaved)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_PathsInterleaved)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK(BM_PlainArgon2idHashRaw)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_OurSlowHash)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
