// Each instruction set's block function against the portable one, block by
// block: a fault shows here before it is smeared across a whole hash. The
// portable one itself answers to libargon2 in argon2_oracle_test.cpp.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "argon2_paths.h"
#include "pass_gen/argon2/block.h"

namespace gridkey::pass_gen::argon2 {
namespace {

Block random_block(std::mt19937_64& random) {
    Block block;
    for (auto& word : block.words) word = random();
    return block;
}

bool same(const Block& a, const Block& b) {
    for (std::size_t i = 0; i < kBlockWords; ++i) {
        if (a.words[i] != b.words[i]) return false;
    }
    return true;
}

class BlockFunctionPath : public EveryPath {};

TEST_P(BlockFunctionPath, SameBlocksAsThePortableFunction) {
    const BlockFunction fill = block_function(GetParam());
    ASSERT_NE(fill, nullptr);
    std::mt19937_64 random(7);
    for (int round = 0; round < 200; ++round) {
        const Block prev = random_block(random), ref = random_block(random), old_next = random_block(random);
        for (const bool xor_into_next : {false, true}) {
            Block expected = old_next, actual = old_next;
            fill_block_portable(prev, ref, expected, xor_into_next, nullptr);
            fill(prev, ref, actual, xor_into_next, nullptr);
            EXPECT_TRUE(same(actual, expected)) << "round " << round << (xor_into_next ? ", into next" : "");
        }
        // The address generator hands in the output block as the reference.
        Block expected = ref, in_place = ref;
        fill_block_portable(prev, ref, expected, false, nullptr);
        fill(prev, in_place, in_place, false, nullptr);
        EXPECT_TRUE(same(in_place, expected)) << "round " << round << ", reference is the output";
    }
}

// The next reference is found from word 0 of the block being made, so that
// word must be final when the block function asks; asking once is enough.
TEST_P(BlockFunctionPath, AsksForTheUpcomingReferenceOnceWithTheFinalFirstWord) {
    struct Asked {
        std::vector<std::uint64_t> words;
        Block target{};
        static const Block* find(void* context, std::uint64_t first_word) {
            auto& self = *static_cast<Asked*>(context);
            self.words.push_back(first_word);
            return &self.target;
        }
    } asked;
    const UpcomingReference upcoming{Asked::find, &asked};
    std::mt19937_64 random(11);
    const Block prev = random_block(random), ref = random_block(random);
    for (const bool xor_into_next : {false, true}) {
        Block next = random_block(random);
        asked.words.clear();
        block_function(GetParam())(prev, ref, next, xor_into_next, &upcoming);
        EXPECT_EQ(asked.words, std::vector<std::uint64_t>{next.words[0]});
    }
}

GRIDKEY_FOR_EVERY_PATH(BlockFunctionPath);

}  // namespace
}  // namespace gridkey::pass_gen::argon2
