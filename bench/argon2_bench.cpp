// One sign-in slow hash: the plain library call against our prepared memory.
// Both run in the same process so their ratio is comparable; the mapping and
// pre-faulting are timed with the prepared run.
#include <benchmark/benchmark.h>

#include <argon2.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pass_gen/slow_hash.h"

namespace {

using gridkey::pass_gen::SlowHashMemory;

const std::vector<std::uint8_t> kPassword(64, 0x5a);
const std::string kSalt = "\"a realistic salt text\"";

std::span<const std::uint8_t> salt_bytes() {
    return {reinterpret_cast<const std::uint8_t*>(kSalt.data()), kSalt.size()};
}

std::vector<std::uint8_t> plain_hash(std::uint32_t threads) {
    std::vector<std::uint8_t> out(gridkey::kSlowHashOutputBytes);
    argon2_context context{};
    std::vector<std::uint8_t> password = kPassword;
    std::vector<std::uint8_t> salt(kSalt.begin(), kSalt.end());
    context.out = out.data();
    context.outlen = static_cast<std::uint32_t>(out.size());
    context.pwd = password.data();
    context.pwdlen = static_cast<std::uint32_t>(password.size());
    context.salt = salt.data();
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.t_cost = gridkey::kSlowHashPasses;
    context.m_cost = gridkey::kSlowHashMemoryKiB;
    context.lanes = gridkey::kSlowHashLanes;
    context.threads = threads;
    context.version = ARGON2_VERSION_13;
    if (argon2_ctx(&context, Argon2_id) != ARGON2_OK) out.clear();
    return out;
}

std::vector<std::uint8_t> prepared_hash() {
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

// The plain call as libargon2 documents it: argon2id_hash_raw, 4 threads.
void BM_PlainArgon2idHashRaw(benchmark::State& state) {
    std::vector<std::uint8_t> out(gridkey::kSlowHashOutputBytes);
    for (auto _ : state) {
        argon2id_hash_raw(gridkey::kSlowHashPasses, gridkey::kSlowHashMemoryKiB, gridkey::kSlowHashLanes,
                          kPassword.data(), kPassword.size(), kSalt.data(), kSalt.size(), out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    if (out != prepared_hash()) state.SkipWithError("outputs differ");
}

// The library's own allocation, lanes on as many threads as cores.
void BM_PlainArgon2idCoreThreads(benchmark::State& state) {
    const auto threads = std::min<std::uint32_t>(gridkey::kSlowHashLanes, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        out = plain_hash(threads);
        benchmark::DoNotOptimize(out.data());
    }
    if (out != prepared_hash()) state.SkipWithError("outputs differ");
}

// Ours: a fresh prepared mapping per hash (the sign-in shares one between two).
void BM_PreparedArgon2id(benchmark::State& state) {
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        out = prepared_hash();
        benchmark::DoNotOptimize(out.data());
    }
    if (out != plain_hash(gridkey::kSlowHashLanes)) state.SkipWithError("outputs differ");
}

// Both kinds alternately, so load from elsewhere on a shared machine falls
// on both alike; the counter is the prepared time over the plain time.
// Process CPU seconds (all threads, user and system) are reported too: they
// are far less sensitive to other load than the wall clock.
void BM_PreparedOverPlainInterleaved(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Clock::duration plain{}, prepared{};
    double plain_cpu = 0, prepared_cpu = 0;
    std::vector<std::uint8_t> out(gridkey::kSlowHashOutputBytes), ours;
    for (auto _ : state) {
        const double c0 = process_cpu_seconds();
        const auto t0 = Clock::now();
        argon2id_hash_raw(gridkey::kSlowHashPasses, gridkey::kSlowHashMemoryKiB, gridkey::kSlowHashLanes,
                          kPassword.data(), kPassword.size(), kSalt.data(), kSalt.size(), out.data(), out.size());
        const auto t1 = Clock::now();
        const double c1 = process_cpu_seconds();
        ours = prepared_hash();
        const auto t2 = Clock::now();
        const double c2 = process_cpu_seconds();
        plain += t1 - t0;
        prepared += t2 - t1;
        plain_cpu += c1 - c0;
        prepared_cpu += c2 - c1;
    }
    state.counters["plain_cpu_ms"] = plain_cpu * 1e3 / state.iterations();
    state.counters["prepared_cpu_ms"] = prepared_cpu * 1e3 / state.iterations();
    if (out != ours) state.SkipWithError("outputs differ");
    state.counters["plain_ms"] = std::chrono::duration<double, std::milli>(plain).count() / state.iterations();
    state.counters["prepared_ms"] = std::chrono::duration<double, std::milli>(prepared).count() / state.iterations();
    state.counters["ratio"] = std::chrono::duration<double>(prepared) / std::chrono::duration<double>(plain);
}

}  // namespace

BENCHMARK(BM_PreparedOverPlainInterleaved)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_PlainArgon2idHashRaw)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_PlainArgon2idCoreThreads)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_PreparedArgon2id)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
