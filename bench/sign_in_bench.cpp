// The whole sign-in against its two slow hashes alone, the opening of a
// large site list, and the memory a sign-in takes and gives back. Each builds
// its store in a temporary folder first.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "common/json.h"
#include "pass_gen/sign_in.h"
#include "pass_gen/slow_hash.h"
#include "store/credential_reader.h"
#include "store/credential_record.h"
#include "store/profile.h"

namespace {

namespace fs = std::filesystem;
using gridkey::Json;

// Seals plain under key_source with nonce_source and returns the object a sealed record takes in
// the store: hex ciphertext, hex tag, the nonce source under "iv", and the plain length as a
// decimal string.
Json sealed(const std::string& plain, const std::string& key_source, const std::string& nonce_source) {
    const auto record = gridkey::store::seal_record(key_source, nonce_source, plain);
    return {{"ciphertext", record.ciphertext_hex}, {"iv", nonce_source}, {"tag", record.tag_hex},
            {"len", std::to_string(plain.size())}};
}

// The views borrow from cells, so cells must outlive the call. std::get throws if derivation gave
// its other alternative, so a failed derivation stops the benchmark instead of producing secrets
// that open nothing.
gridkey::pass_gen::SignInSecrets derive(const std::vector<std::string>& cells, const gridkey::store::AccountProfile& profile) {
    const std::vector<std::string_view> views(cells.begin(), cells.end());
    auto derived = gridkey::pass_gen::derive_sign_in_secrets(
        {views, profile.mask_one_text, profile.mask_two_text, profile.salt_text});
    return std::get<gridkey::pass_gen::SignInSecrets>(std::move(derived));
}

// Parent folders are created first because the settings/ and web/ folders under dat/ do not exist
// yet. The temporary stream closes, and so flushes, at the end of the statement.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A throwaway account on disk, written by the constructor and removed by the destructor. hash_one
// and hash_three are kept so that open() can time the opening without the slow hashes.
struct Store {
    fs::path root;
    std::string account_folder;
    std::vector<std::string> cells;

    // cell_chars sets the length of each of the four cells, and sites sets the number of records
    // in the sealed list.
    Store(std::size_t cell_chars, std::size_t sites) {
        std::string pattern = (fs::temp_directory_path() / "gridkey-bench-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX inside pattern's own buffer, which is why the
        // string is passed through data() and must be writable.
        root = ::mkdtemp(pattern.data());
        account_folder = root.string() + "/accounts/acct1/dat/";
        for (int c = 0; c < 4; ++c) {
            std::string cell;
            // Each character is picked from the 64-symbol alphabet at (i*31 + c*7 + i/64) % 64, so
            // the cells are fixed from run to run yet differ from one another. For example, i=0,
            // c=1 gives 7, which is 'H'; i=64, c=0 gives 1985 % 64 = 1, which is 'B'.
            for (std::size_t i = 0; i < cell_chars; ++i) cell += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(i * 31 + c * 7 + i / 64) % 64];
            cells.push_back(cell);
        }
        // The profile is built first so the secrets can be derived from it before anything is
        // sealed. Its iv, tag and len members are added only once the outer seal exists.
        Json profile = {{"mask_one", "123456789012345678901234567890"}, {"mask_two", 987654321}, {"sa", "bench-salt"},
                        {"extensionVer", 3}};
        const gridkey::pass_gen::SignInSecrets secrets = derive(cells, gridkey::store::account_profile_from(profile));
        Json records = Json::array();
        for (std::size_t i = 0; i < sites; ++i) {
            const std::string uid = "site-" + std::to_string(i);
            // Each record's inner secret is sealed under hash_one with its own nonce source, "iv-"
            // plus the uid.
            records.push_back({{"uid", uid}, {"url", "https://" + uid + ".example"}, {"email", uid + "@mail.example"},
                               {"phone", ""}, {"username", uid},
                               {"encrypted", sealed(R"([16,16,1,1,"0","0","salt-)" + uid + R"(","old"])", secrets.hash_one,
                                                    "iv-" + uid)}});
        }
        const std::string list = gridkey::json_text({{"passwords", records}});
        // The whole list text is sealed under hash_three. The profile keeps its nonce source, tag
        // and byte length, while credentials.json keeps only the ciphertext, under "data".
        const Json outer = sealed(list, secrets.hash_three, "outer-iv");
        profile["iv"] = "outer-iv";
        profile["tag"] = outer["tag"];
        profile["len"] = static_cast<std::uint64_t>(list.size());
        write(account_folder + "settings/profile.json", gridkey::json_text(profile));
        write(account_folder + "settings/credentials.json", gridkey::json_text({{"data", outer["ciphertext"]}}));
        write(account_folder + "web/profile.json", R"({"hardware_key":0})");
        // These are copied last, from the same secrets that sealed the files, so open() succeeds
        // only if the files read back consistently.
        hash_one = secrets.hash_one;
        hash_three = secrets.hash_three;
    }
    // remove_all deletes the whole temporary tree, including everything under accounts/.
    ~Store() { fs::remove_all(root); }

    std::string settings() const { return account_folder + "settings/"; }

    // What a sign-in does once its cells are known: read the profile, derive
    // the secrets, open the site list with them.
    bool sign_in() const {
        // The profile is read from disk on every call, so the file read is part of each timed
        // sign-in.
        const auto profile = gridkey::store::read_account_profile(settings());
        const auto secrets = derive(cells, profile);
        return gridkey::store::open_site_list(settings(), profile, secrets.hash_three, secrets.hash_one).has_value();
    }
    // The same opening as sign_in, but with the stored secrets, so no slow hash runs.
    bool open() const {
        return gridkey::store::open_site_list(settings(), gridkey::store::read_account_profile(settings()), hash_three,
                                              hash_one)
            .has_value();
    }
    std::string hash_one, hash_three;
};

// The second field of /proc/self/statm is the resident size in pages. For example, 25600 pages of
// 4096 bytes is 100 MiB.
double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// User plus system CPU time of every thread in the process. The microsecond fields are scaled by
// 1e-6 so they add to the seconds.
double process_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The process's peak resident size (VmHWM) in MiB, and its reset: writing 5
// to clear_refs makes the peak the current size again (Linux 4.0 onwards).
double peak_resident_mib() {
    // A line such as "VmHWM:   123456 kB" gives stod the text after the colon; stod skips the
    // spaces, stops at " kB", and 123456 / 1024 is about 120.6 MiB. If no such line exists, the
    // result is -1.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return -1;
}

// The stream's state after the flush shows whether the write reached the kernel. A system that
// refuses the write makes the result false.
bool reset_peak_resident() {
    std::ofstream clear_refs("/proc/self/clear_refs");
    clear_refs << "5";
    clear_refs.flush();
    return static_cast<bool>(clear_refs);
}

// Four cells of 10,000 characters and a list of only 20 sites, so the time is mostly derivation.
// The resident size is taken once, after every iteration has run.
void BM_SignIn4x10000(benchmark::State& state) {
    const Store store(10000, 20);
    for (auto _ : state) {
        if (!store.sign_in()) state.SkipWithError("sign-in did not open its store");
    }
    state.counters["rss_after_MiB"] = resident_mib();
}

// A fresh SlowHashMemory is made in each iteration, so its setup is timed, and both hashes run on
// that same memory.
void BM_TwoSlowHashesAlone(benchmark::State& state) {
    const std::vector<std::uint8_t> password(64, 0x33);
    const std::string salt = "\"bench-salt\"";
    const std::span<const std::uint8_t> salt_bytes(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size());
    for (auto _ : state) {
        gridkey::pass_gen::SlowHashMemory memory;
        benchmark::DoNotOptimize(gridkey::pass_gen::slow_hash(password, salt_bytes, memory));
        benchmark::DoNotOptimize(gridkey::pass_gen::slow_hash(password, salt_bytes, memory));
    }
}

// opened_bytes keeps the size from the last iteration only, or 0 if that opening failed.
void BM_OpenCredentials10000Sites(benchmark::State& state) {
    const Store store(100, 10000);
    const std::string settings = store.settings();
    std::size_t opened_bytes = 0;
    for (auto _ : state) {
        const auto profile = gridkey::store::read_account_profile(settings);
        const auto opened = gridkey::store::open_site_list(settings, profile, store.hash_three, store.hash_one);
        if (!opened) state.SkipWithError("site list did not open");
        opened_bytes = opened ? opened->text.size() : 0;
    }
    state.counters["opened_bytes"] = static_cast<double>(opened_bytes);
}

// The sign-in and its two slow hashes alone, alternately, so load from
// elsewhere falls on both alike. The opening of 10,000 sites is timed in its
// own loop afterwards: its heap churn would otherwise cost the next fresh
// mapping its huge pages and charge that to whichever ran next.
void BM_SignInRatiosInterleaved(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    // The constructor derives secrets itself, so that derivation happens before any timing starts.
    const Store sign_in_store(10000, 20);
    const std::vector<std::uint8_t> password(64, 0x33);
    const std::string salt = "\"bench-salt\"";
    const std::span<const std::uint8_t> salt_bytes(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size());
    Clock::duration sign_in{}, hashes{}, opening{};
    double sign_in_cpu = 0, hashes_cpu = 0;
    for (auto _ : state) {
        // CPU time is read outside the wall-clock readings on both sides, so each wall interval
        // covers only the work being measured.
        const double c0 = process_cpu_seconds();
        const auto t0 = Clock::now();
        if (!sign_in_store.sign_in()) state.SkipWithError("sign-in did not open its store");
        const auto t1 = Clock::now();
        const double c1 = process_cpu_seconds();
        {
            gridkey::pass_gen::SlowHashMemory memory;
            benchmark::DoNotOptimize(gridkey::pass_gen::slow_hash(password, salt_bytes, memory));
            benchmark::DoNotOptimize(gridkey::pass_gen::slow_hash(password, salt_bytes, memory));
        }
        const auto t2 = Clock::now();
        const double c2 = process_cpu_seconds();
        sign_in += t1 - t0;
        hashes += t2 - t1;
        sign_in_cpu += c1 - c0;
        hashes_cpu += c2 - c1;
    }
    const Store large_store(100, 10000);
    // The opening is repeated as many times as the interleaved loop ran, so every figure is
    // divided by the same iteration count.
    for (std::int64_t i = 0; i < state.iterations(); ++i) {
        const auto t0 = Clock::now();
        if (!large_store.open()) state.SkipWithError("site list did not open");
        opening += Clock::now() - t0;
    }
    const auto ms = [&](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / state.iterations(); };
    state.counters["sign_in_ms"] = ms(sign_in);
    state.counters["two_hashes_ms"] = ms(hashes);
    state.counters["open_10000_ms"] = ms(opening);
    // For example, a 400 ms sign-in against 380 ms of hashes gives 1.05, meaning 5% of a sign-in
    // lies outside the two hashes.
    state.counters["sign_in_over_hashes"] = ms(sign_in) / ms(hashes);
    // CPU seconds of all threads: the hashes' two lane threads count twice
    // while they overlap, so this ratio runs below the wall-clock one.
    state.counters["sign_in_cpu_ms"] = sign_in_cpu * 1e3 / static_cast<double>(state.iterations());
    state.counters["two_hashes_cpu_ms"] = hashes_cpu * 1e3 / static_cast<double>(state.iterations());
    state.counters["sign_in_cpu_over_hashes"] = sign_in_cpu / hashes_cpu;
    state.counters["open_over_sign_in"] = ms(opening) / ms(sign_in);
}

// What one sign-in adds to the process at its peak, and what it leaves
// behind once it has returned: its 64 MiB must go back to the system.
void BM_SignInPeakAndReturnedMemory(benchmark::State& state) {
    const Store store(10000, 20);
    // Every iteration overwrites these, so the reported figures come from the last sign-in alone.
    double before = 0, peak = 0, after = 0;
    for (auto _ : state) {
        before = resident_mib();
        // The peak is reset after before is read, so peak minus before is what this sign-in added.
        // For example, 30 MiB before and a 96 MiB peak gives 66 MiB added.
        if (!reset_peak_resident()) state.SkipWithError("the peak resident size cannot be reset here");
        if (!store.sign_in()) state.SkipWithError("sign-in did not open its store");
        peak = peak_resident_mib();
        after = resident_mib();
    }
    state.counters["rss_before_MiB"] = before;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["peak_added_MiB"] = peak - before;
    state.counters["rss_after_MiB"] = after;
    state.counters["kept_after_MiB"] = after - before;
}

}  // namespace

// The interleaved and memory benchmarks use fixed iteration counts, while the others run for a
// minimum number of seconds. UseRealTime reports wall time, which takes in the hash threads
// running side by side.
BENCHMARK(BM_SignInPeakAndReturnedMemory)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SignInRatiosInterleaved)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();
BENCHMARK(BM_SignIn4x10000)->Unit(benchmark::kMillisecond)->MinTime(4)->UseRealTime();
BENCHMARK(BM_TwoSlowHashesAlone)->Unit(benchmark::kMillisecond)->MinTime(4)->UseRealTime();
BENCHMARK(BM_OpenCredentials10000Sites)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();
