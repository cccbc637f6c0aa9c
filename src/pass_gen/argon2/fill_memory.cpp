#include "pass_gen/argon2/fill_memory.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/wipe.h"

namespace gridkey::pass_gen::argon2 {
namespace {

// State shared by the threads of one hash. `step` (pass * 4 + slice) and the
// lane counter change only in the barrier's completion, under its lock while
// every thread waits, so plain reads after the barrier see them.
struct SharedWork {
    const MemoryLayout& layout;
    BlockFunction fill_block;
    Block& last_column_xor;
    std::uint32_t lanes_per_turn = 1;
    std::uint32_t step = 0;
    std::atomic<std::uint32_t> next_lane{0};

    std::uint32_t steps() const { return layout.passes * kSlicesPerPass; }
};

struct SliceDone {
    SharedWork* work;

    void operator()() noexcept {
        ++work->step;
        work->next_lane.store(0, std::memory_order_relaxed);
        if (work->step != work->steps()) return;
        Block& out = work->last_column_xor;
        out = work->layout.blocks[work->layout.lane_length - 1];
        for (std::uint32_t lane = 1; lane < work->layout.lanes; ++lane) {
            const Block& last = work->layout.blocks[static_cast<std::size_t>(lane + 1) * work->layout.lane_length - 1];
            for (std::size_t i = 0; i < kBlockWords; ++i) out.words[i] ^= last.words[i];
        }
    }
};

// std::barrier of GCC 12 deadlocks where the C++ library has no futex
// (mingw-w64): its waits then go through a shared pool that can miss a
// wake-up. This one counts generations under a mutex.
class SliceBarrier {
public:
    SliceBarrier(std::ptrdiff_t count, SliceDone done) : expected_(count), done_(done) {}
    void arrive_and_wait() {
        std::unique_lock lock(mutex_);
        const std::uint64_t generation = generation_;
        if (++arrived_ == expected_) return complete();
        changed_.wait(lock, [&] { return generation_ != generation; });
    }
    void arrive_and_drop() {
        std::unique_lock lock(mutex_);
        --expected_;
        if (arrived_ == expected_ && expected_ > 0) complete();
    }

private:
    void complete() {
        done_();
        arrived_ = 0;
        ++generation_;
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::ptrdiff_t expected_;
    std::ptrdiff_t arrived_ = 0;
    std::uint64_t generation_ = 0;
    SliceDone done_;
};

void run_lanes(SharedWork& work, SliceBarrier& slice_barrier) {
    const MemoryLayout& layout = work.layout;
    while (work.step < work.steps()) {
        const std::uint32_t pass = work.step / kSlicesPerPass, slice = work.step % kSlicesPerPass;
        for (std::uint32_t lane;
             (lane = work.next_lane.fetch_add(work.lanes_per_turn, std::memory_order_relaxed)) < layout.lanes;) {
            fill_segments(layout, work.fill_block, pass, slice, lane, std::min(work.lanes_per_turn, layout.lanes - lane));
        }
        slice_barrier.arrive_and_wait();
    }
    // Each thread wipes the lanes it takes, so the wipe runs in parallel too.
    for (std::uint32_t lane; (lane = work.next_lane.fetch_add(1, std::memory_order_relaxed)) < layout.lanes;) {
        wipe(layout.blocks + static_cast<std::size_t>(lane) * layout.lane_length,
             static_cast<std::size_t>(layout.lane_length) * kBlockBytes);
    }
}

}  // namespace

void fill_memory(const MemoryLayout& layout, BlockFunction fill_block, std::uint32_t threads, Block& last_column_xor) {
    if (threads < 1) threads = 1;
    if (threads > layout.lanes) threads = layout.lanes;
    SharedWork work{layout, fill_block, last_column_xor};
    // Two lanes per thread and turn hide memory latency (see segment.h), but
    // only where that still leaves every thread a turn.
    if (layout.lanes >= kMaxInterleavedLanes * threads) work.lanes_per_turn = kMaxInterleavedLanes;
    SliceBarrier slice_barrier(static_cast<std::ptrdiff_t>(threads), SliceDone{&work});

    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (std::uint32_t i = 1; i < threads; ++i) {
        try {
            helpers.emplace_back(run_lanes, std::ref(work), std::ref(slice_barrier));
        } catch (const std::system_error&) {
            // Fewer threads take more lanes each; the barrier stops counting
            // on the ones that never started.
            for (std::uint32_t missing = i; missing < threads; ++missing) slice_barrier.arrive_and_drop();
            break;
        }
    }
    run_lanes(work, slice_barrier);
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace gridkey::pass_gen::argon2
