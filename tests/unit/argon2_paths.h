// Runs a test once per instruction-set path, skipping (and saying so) the
// paths this processor lacks. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "pass_gen/argon2/instruction_set.h"

namespace gridkey::pass_gen::argon2 {

inline void PrintTo(InstructionSet path, std::ostream* out) { *out << instruction_set_name(path); }

class EveryPath : public testing::TestWithParam<InstructionSet> {
protected:
    void SetUp() override {
        if (!is_supported(GetParam())) GTEST_SKIP() << "this processor lacks " << instruction_set_name(GetParam());
    }
};

inline std::string path_name(const testing::TestParamInfo<InstructionSet>& info) {
    return std::string(instruction_set_name(info.param));
}

}  // namespace gridkey::pass_gen::argon2

#define GRIDKEY_FOR_EVERY_PATH(suite) \
    INSTANTIATE_TEST_SUITE_P(EveryInstructionSet, suite, testing::ValuesIn(all_instruction_sets()), path_name)
