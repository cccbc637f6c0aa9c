/*
 * Computes one Argon2id hash in memory the caller provides. check_parameters rejects unusable
 * inputs first, and usable_blocks carves aligned blocks out of the buffer, which must hold
 * memory_blocks(input) of them. prehash folds every parameter and input into H0, and first_blocks
 * expands H0 into the first two columns of each lane. fill_memory then runs the passes with the
 * selected block function and hands back one block, which variable_length_hash turns into
 * output_bytes bytes. H0 and every byte copy of a block are wiped as soon as they are no longer
 * needed.
 */
#include "pass_gen/argon2/argon2id.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "common/abandoned.h"
#include "pass_gen/argon2/blake2b.h"
#include "pass_gen/argon2/fill_memory.h"
#include "common/wipe.h"

namespace gridkey::pass_gen::argon2 {
namespace {

constexpr std::size_t kPrehashBytes = 64;
constexpr std::uint32_t kArgon2idType = 2;

[[noreturn]] void refuse(const std::string& why) { abandon("slow hash refused: " + why); }

// Lengths enter H0 as 32-bit little-endian prefixes, so no input may exceed 2^32 - 1 bytes.
bool fits_le32(std::size_t size) { return size <= std::numeric_limits<std::uint32_t>::max(); }

void check_parameters(const Argon2idInput& input) {
    if (input.lanes < 1 || input.lanes > kMaxLanes) refuse("lanes must be 1 to 16777215");
    if (input.passes < 1) refuse("at least one pass");
    if (input.output_bytes < kMinOutputBytes) refuse("output shorter than 4 bytes");
    // Both sides are 64-bit, so 8 * lanes cannot wrap; with 4 lanes, memory_kib must be at least
    // 32.
    if (std::uint64_t{input.memory_kib} < 8ULL * input.lanes) refuse("less than 8 KiB of memory per lane");
    if (input.salt.size() < kMinSaltBytes) refuse("salt shorter than 8 bytes");
    if (!fits_le32(input.password.size()) || !fits_le32(input.salt.size()) || !fits_le32(input.secret.size()) ||
        !fits_le32(input.associated_data.size())) {
        refuse("an input longer than 4 GiB");
    }
}

// The length prefix means an empty secret or associated data still adds four zero bytes, which
// keeps the field boundaries unambiguous.
void add_sized(Blake2bState& state, std::span<const std::uint8_t> bytes) {
    blake2b_add_le32(state, static_cast<std::uint32_t>(bytes.size()));
    blake2b_add(state, bytes);
}

// H0: every parameter and input, each length-prefixed (RFC 9106, section 3.2).
void prehash(const Argon2idInput& input, std::uint8_t (&out)[kPrehashBytes]) {
    Blake2bState state = blake2b_start(kPrehashBytes);
    // Six 32-bit words in a fixed order: lanes, output length, memory, passes, version, and type
    // 2.
    for (const std::uint32_t value : {input.lanes, input.output_bytes, input.memory_kib, input.passes, kArgon2Version,
                                      kArgon2idType}) {
        blake2b_add_le32(state, value);
    }
    add_sized(state, input.password);
    add_sized(state, input.salt);
    add_sized(state, input.secret);
    add_sized(state, input.associated_data);
    blake2b_finish(state, out);
}

// The returned span points into the caller's array, so first_blocks keeps separate arrays for
// column and lane while both spans sit in one initializer list.
std::span<const std::uint8_t> le32(std::uint8_t (&bytes)[4], std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

// Each word is read little-endian from its 8 bytes, so bytes 01 02 03 04 05 06 07 08 give
// 0x0807060504030201.
void block_from_bytes(Block& block, const std::uint8_t* bytes) {
    for (std::size_t i = 0; i < kBlockWords; ++i) {
        std::uint64_t word = 0;
        for (int b = 7; b >= 0; --b) word = (word << 8) | bytes[8 * i + static_cast<std::size_t>(b)];
        block.words[i] = word;
    }
}

// This is the inverse of block_from_bytes and writes the same little-endian order.
void block_to_bytes(const Block& block, std::uint8_t* bytes) {
    for (std::size_t i = 0; i < kBlockWords; ++i) {
        for (int b = 0; b < 8; ++b) bytes[8 * i + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(block.words[i] >> (8 * b));
    }
}

// Columns 0 and 1 of each lane: H'^1024(H0 || LE32(column) || LE32(lane)).
void first_blocks(const MemoryLayout& layout, const std::uint8_t (&h0)[kPrehashBytes]) {
    std::uint8_t bytes[kBlockBytes];
    std::uint8_t column_bytes[4], lane_bytes[4];
    for (std::uint32_t lane = 0; lane < layout.lanes; ++lane) {
        for (std::uint32_t column = 0; column < 2; ++column) {
            variable_length_hash(bytes, {h0, le32(column_bytes, column), le32(lane_bytes, lane)});
            // Lanes are contiguous runs of lane_length blocks; with lane_length 8, lane 2 column 1
            // is block 17.
            block_from_bytes(layout.blocks[static_cast<std::size_t>(lane) * layout.lane_length + column], bytes);
        }
    }
    // bytes holds hash output derived from H0, so it is wiped like H0 itself.
    wipe(bytes, sizeof bytes);
}

// The largest 64-byte aligned run of whole blocks inside `memory`.
std::span<Block> usable_blocks(std::span<std::uint8_t> memory) {
    const auto start = reinterpret_cast<std::uintptr_t>(memory.data());
    // skip is the distance to the next multiple of alignof(Block); if that were 64, an address
    // ending in 0x28 gives skip 24.
    const std::size_t skip = (alignof(Block) - start % alignof(Block)) % alignof(Block);
    // A buffer too small to reach alignment yields no blocks, which then fails the memory check.
    if (memory.size() < skip) return {};
    return {reinterpret_cast<Block*>(memory.data() + skip), (memory.size() - skip) / kBlockBytes};
}

}  // namespace

Execution default_execution(std::uint32_t lanes) {
    // hardware_concurrency may report 0, so the count is at least 1, and a request for 0 lanes
    // still gets one thread.
    const std::uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    return {fastest_instruction_set(), std::max(1u, std::min(lanes, cores))};
}

std::uint64_t memory_blocks(const Argon2idInput& input) {
    // The result is memory_kib rounded down to a multiple of four blocks per lane; 1000 KiB with 3
    // lanes gives 83 * 12 = 996. Zero lanes count as one so that nothing divides by zero.
    const std::uint64_t per_slice_row = 4ULL * std::max(input.lanes, 1u);
    return input.memory_kib / per_slice_row * per_slice_row;
}

std::vector<std::uint8_t> compute_argon2id(const Argon2idInput& input, std::span<std::uint8_t> memory,
                                           const Execution& execution) {
    // This check runs first so that lanes is never 0 in the division below.
    check_parameters(input);
    // A null result means the chosen instruction set cannot run on this processor.
    const BlockFunction fill_block = block_function(execution.instruction_set);
    if (fill_block == nullptr) {
        refuse(std::string("this processor cannot run the ") + std::string(instruction_set_name(execution.instruction_set)) +
               " path");
    }
    const std::span<Block> blocks = usable_blocks(memory);
    const std::uint64_t needed = memory_blocks(input);
    if (blocks.size() < needed) refuse("more memory than was provided");

    MemoryLayout layout;
    layout.blocks = blocks.data();
    layout.lanes = input.lanes;
    // needed is a multiple of lanes and at least 8 * lanes, so lane_length is exact, at least 8,
    // and fits 32 bits because needed is at most memory_kib.
    layout.lane_length = static_cast<std::uint32_t>(needed / input.lanes);
    layout.passes = input.passes;

    std::uint8_t h0[kPrehashBytes];
    prehash(input, h0);
    first_blocks(layout, h0);
    // H0 is wiped before the long fill, as soon as it has seeded the first blocks.
    wipe(h0, sizeof h0);

    Block last_column_xor;
    fill_memory(layout, fill_block, execution.threads, last_column_xor);

    std::uint8_t final_bytes[kBlockBytes];
    block_to_bytes(last_column_xor, final_bytes);
    std::vector<std::uint8_t> out(input.output_bytes);
    // The final block is stretched or shrunk to output_bytes through H'.
    variable_length_hash(out, {final_bytes});
    wipe(final_bytes, sizeof final_bytes);
    wipe(&last_column_xor, sizeof last_column_xor);
    return out;
}

}  // namespace gridkey::pass_gen::argon2
