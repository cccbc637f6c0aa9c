// Which block function the processor can run, and the choice of one.
//
// The service always takes the fastest supported path; tests and benchmarks
// name one explicitly to compare the paths. Detection reads the processor
// once per call and is safe from any thread; nothing here fails.
#pragma once

#include <string_view>
#include <vector>

#include "pass_gen/argon2/block.h"

namespace gridkey::pass_gen::argon2 {

// From slowest to fastest.
enum class InstructionSet { portable, sse2, ssse3, avx2 };

// Every path, supported here or not, in the order above.
std::vector<InstructionSet> all_instruction_sets();
bool is_supported(InstructionSet instruction_set);
InstructionSet fastest_instruction_set();
std::string_view instruction_set_name(InstructionSet instruction_set);

// The block function of a supported path (nullptr for an unsupported one).
BlockFunction block_function(InstructionSet instruction_set);

}  // namespace gridkey::pass_gen::argon2
