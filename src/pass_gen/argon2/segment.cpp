#include "pass_gen/argon2/segment.h"

#include <vector>

namespace gridkey::pass_gen::argon2 {
namespace {

constexpr std::uint32_t kAddressesPerBlock = kBlockWords;
constexpr std::uint64_t kArgon2idType = 2;

const Block kZeroBlock{};

// One lane's segment, block by block. `reference` is that of the block at
// `index`; prepare() finds it once the block before is final.
class SegmentCursor {
public:
    SegmentCursor(const MemoryLayout& layout, BlockFunction fill_block, std::uint32_t pass, std::uint32_t lane,
                  std::uint32_t slice)
        : layout_(layout), fill_block_(fill_block), pass_(pass), lane_(lane), slice_(slice),
          lane_start_(layout.blocks + static_cast<std::size_t>(lane) * layout.lane_length),
          // Columns 0 and 1 of the first pass come from H0.
          first_index_((pass == 0 && slice == 0) ? 2 : 0), index_(first_index_) {
        address_input_.words[0] = pass;
        address_input_.words[1] = lane;
        address_input_.words[2] = slice;
        address_input_.words[3] = layout.total_blocks();
        address_input_.words[4] = layout.passes;
        address_input_.words[5] = kArgon2idType;
    }

    bool done() const { return index_ >= layout_.segment_length(); }

    void prepare() {
        if (data_independent()) {
            if (index_ % kAddressesPerBlock == 0 || index_ == first_index_) next_addresses();
            reference_ = &reference_of(index_, addresses_.words[index_ % kAddressesPerBlock]);
        } else if (following_ == nullptr) {
            reference_ = &reference_of(index_, previous().words[0]);
        } else {
            reference_ = following_;  // found while the block before was made
        }
        following_ = nullptr;
    }

    // The block after this one, from this one's first word; nullptr where
    // that needs an address block not made yet.
    const Block* following_reference(std::uint64_t first_word) {
        const std::uint32_t following = index_ + 1;
        if (following >= layout_.segment_length()) return nullptr;
        if (!data_independent()) return following_ = &reference_of(following, first_word);
        if (following % kAddressesPerBlock == 0) return nullptr;
        return &reference_of(following, addresses_.words[following % kAddressesPerBlock]);
    }

    // Makes the block at `index` and moves to the next.
    void fill(const UpcomingReference* upcoming) {
        fill_block_(previous(), *reference_, lane_start_[column()], pass_ > 0, upcoming);
        ++index_;
    }

private:
    bool data_independent() const { return pass_ == 0 && slice_ < 2; }
    std::uint32_t column() const { return slice_ * layout_.segment_length() + index_; }
    const Block& previous() const {
        const std::uint32_t at = column();
        return lane_start_[at == 0 ? layout_.lane_length - 1 : at - 1];
    }

    const Block& reference_of(std::uint32_t index, std::uint64_t pseudo_random) const {
        const std::uint32_t reference_lane =
            (pass_ == 0 && slice_ == 0) ? lane_ : static_cast<std::uint32_t>(pseudo_random >> 32) % layout_.lanes;
        const std::uint32_t reference_at = reference_column(layout_, pass_, slice_, index, reference_lane == lane_,
                                                            static_cast<std::uint32_t>(pseudo_random));
        return layout_.blocks[static_cast<std::size_t>(reference_lane) * layout_.lane_length + reference_at];
    }

    // G(0, G(0, Z)) with Z's counter going up from 1.
    void next_addresses() {
        ++address_input_.words[6];
        fill_block_(kZeroBlock, address_input_, addresses_, false, nullptr);
        fill_block_(kZeroBlock, addresses_, addresses_, false, nullptr);
    }

    const MemoryLayout& layout_;
    BlockFunction fill_block_;
    std::uint32_t pass_, lane_, slice_;
    Block* lane_start_;
    std::uint32_t first_index_, index_;
    const Block* reference_ = nullptr;
    const Block* following_ = nullptr;
    Block address_input_{};
    Block addresses_{};
};

const Block* following_in_same_lane(void* cursor, std::uint64_t first_word) {
    return static_cast<SegmentCursor*>(cursor)->following_reference(first_word);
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
    // Both terms are below the lane length, so one subtraction does the
    // modulo (a division would cost more than the rest of this function).
    const std::uint64_t column = start + relative;
    return static_cast<std::uint32_t>(column >= layout.lane_length ? column - layout.lane_length : column);
}

void fill_segments(const MemoryLayout& layout, BlockFunction fill_block, std::uint32_t pass, std::uint32_t slice,
                   std::uint32_t first_lane, std::uint32_t lane_count) {
    std::vector<SegmentCursor> cursors;
    cursors.reserve(lane_count);  // the UpcomingReferences below point into it
    std::vector<UpcomingReference> upcoming;
    for (std::uint32_t i = 0; i < lane_count; ++i) {
        cursors.emplace_back(layout, fill_block, pass, first_lane + i, slice);
        upcoming.push_back({following_in_same_lane, &cursors.back()});
    }
    // All segments have the same length, so they end in the same round.
    while (!cursors.front().done()) {
        for (std::uint32_t i = 0; i < lane_count; ++i) {
            cursors[i].prepare();
            cursors[i].fill(&upcoming[i]);
        }
    }
}

}  // namespace gridkey::pass_gen::argon2
