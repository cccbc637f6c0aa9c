#include "pass_gen/argon2/fill_memory.h"

#include <atomic>
#include <barrier>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "pass_gen/argon2/wipe.h"

namespace gridkey::pass_gen::argon2 {
namespace {

constexpr std::uint32_t kAddressesPerBlock = kBlockWords;
constexpr std::uint64_t kArgon2idType = 2;

const Block kZeroBlock{};

// Argon2id takes its first two slices of the first pass data-independently,
// from address blocks: G(0, G(0, Z)) with Z counting up from 1.
struct AddressGenerator {
    Block input{};
    Block addresses{};

    AddressGenerator(const MemoryLayout& layout, std::uint32_t pass, std::uint32_t lane, std::uint32_t slice) {
        input.words[0] = pass;
        input.words[1] = lane;
        input.words[2] = slice;
        input.words[3] = layout.total_blocks();
        input.words[4] = layout.passes;
        input.words[5] = kArgon2idType;
    }

    void next(BlockFunction fill_block) {
        ++input.words[6];
        fill_block(kZeroBlock, input, addresses, false);
        fill_block(kZeroBlock, addresses, addresses, false);
    }
};

void fill_segment(const MemoryLayout& layout, BlockFunction fill_block, std::uint32_t pass, std::uint32_t lane,
                  std::uint32_t slice) {
    const bool data_independent = pass == 0 && slice < 2;
    const std::uint32_t segment_length = layout.segment_length();
    Block* const lane_start = layout.blocks + static_cast<std::size_t>(lane) * layout.lane_length;

    AddressGenerator generator(layout, pass, lane, slice);
    // Columns 0 and 1 of the first pass come from H0.
    const std::uint32_t first_index = (pass == 0 && slice == 0) ? 2 : 0;
    if (data_independent && first_index % kAddressesPerBlock != 0) generator.next(fill_block);

    for (std::uint32_t index = first_index; index < segment_length; ++index) {
        const std::uint32_t column = slice * segment_length + index;
        const Block& previous = lane_start[column == 0 ? layout.lane_length - 1 : column - 1];
        std::uint64_t pseudo_random;
        if (data_independent) {
            if (index % kAddressesPerBlock == 0) generator.next(fill_block);
            pseudo_random = generator.addresses.words[index % kAddressesPerBlock];
        } else {
            pseudo_random = previous.words[0];
        }
        const std::uint32_t reference_lane =
            (pass == 0 && slice == 0) ? lane : static_cast<std::uint32_t>((pseudo_random >> 32) % layout.lanes);
        const std::uint32_t ref_column = reference_column(layout, pass, slice, index, reference_lane == lane,
                                                          static_cast<std::uint32_t>(pseudo_random));
        const Block& reference = layout.blocks[static_cast<std::size_t>(reference_lane) * layout.lane_length + ref_column];
        fill_block(previous, reference, lane_start[column], pass > 0);
    }
}

// State shared by the threads of one hash. `step` (pass * 4 + slice) and the
// lane counter change only in the barrier's completion, while every thread
// waits, so plain reads after the barrier see them.
struct SharedWork {
    const MemoryLayout& layout;
    BlockFunction fill_block;
    Block& last_column_xor;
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

void run_lanes(SharedWork& work, std::barrier<SliceDone>& slice_barrier) {
    const MemoryLayout& layout = work.layout;
    while (work.step < work.steps()) {
        const std::uint32_t pass = work.step / kSlicesPerPass, slice = work.step % kSlicesPerPass;
        for (std::uint32_t lane; (lane = work.next_lane.fetch_add(1, std::memory_order_relaxed)) < layout.lanes;) {
            fill_segment(layout, work.fill_block, pass, lane, slice);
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

std::uint32_t reference_column(const MemoryLayout& layout, std::uint32_t pass, std::uint32_t slice,
                               std::uint32_t index, bool same_lane, std::uint32_t pseudo_random_low) {
    const std::uint64_t segment_length = layout.segment_length();
    // The blocks this one may reference: finished segments (in another lane,
    // not the one just before the current segment while its first block is
    // made), and in its own lane everything up to the block before it.
    std::uint64_t area;
    if (pass == 0) {
        if (slice == 0) {
            area = index - 1;
        } else if (same_lane) {
            area = slice * segment_length + index - 1;
        } else {
            area = slice * segment_length - (index == 0 ? 1 : 0);
        }
    } else if (same_lane) {
        area = layout.lane_length - segment_length + index - 1;
    } else {
        area = layout.lane_length - segment_length - (index == 0 ? 1 : 0);
    }
    // Biased towards recent blocks: 1 - x^2 in the RFC's fixed-point form.
    const std::uint64_t square = (static_cast<std::uint64_t>(pseudo_random_low) * pseudo_random_low) >> 32;
    const std::uint64_t relative = area - 1 - ((area * square) >> 32);
    const std::uint64_t start = (pass == 0 || slice == kSlicesPerPass - 1) ? 0 : (slice + 1) * segment_length;
    return static_cast<std::uint32_t>((start + relative) % layout.lane_length);
}

void fill_memory(const MemoryLayout& layout, BlockFunction fill_block, std::uint32_t threads, Block& last_column_xor) {
    if (threads < 1) threads = 1;
    if (threads > layout.lanes) threads = layout.lanes;
    SharedWork work{layout, fill_block, last_column_xor};
    std::barrier<SliceDone> slice_barrier(static_cast<std::ptrdiff_t>(threads), SliceDone{&work});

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
