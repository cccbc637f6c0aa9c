/*
 * Decides which block functions may run on this processor. It lists the four paths from slowest to
 * fastest, checks each against the processor at run time, picks the last supported one, and maps a
 * path to its name and its function. Without the x86 build flag and a GCC or Clang compiler, only
 * portable counts as supported.
 */
#include "pass_gen/argon2/instruction_set.h"

namespace gridkey::pass_gen::argon2 {

std::vector<InstructionSet> all_instruction_sets() {
    return {InstructionSet::portable, InstructionSet::sse2, InstructionSet::ssse3, InstructionSet::avx2};
}

bool is_supported(InstructionSet instruction_set) {
    if (instruction_set == InstructionSet::portable) return true;
#if defined(GRIDKEY_ARGON2_X86_PATHS) && (defined(__GNUC__) || defined(__clang__))
    // Must run before __builtin_cpu_supports gives reliable answers.
    __builtin_cpu_init();
    switch (instruction_set) {
        case InstructionSet::sse2: return __builtin_cpu_supports("sse2") != 0;
        case InstructionSet::ssse3: return __builtin_cpu_supports("ssse3") != 0;
        // Also false when the operating system does not save the AVX registers.
        case InstructionSet::avx2: return __builtin_cpu_supports("avx2") != 0;
        // Already answered above; listed so the switch covers every enumerator.
        case InstructionSet::portable: return true;
    }
#endif
    // Reached in builds without the x86 paths and for values outside the four enumerators.
    return false;
}

InstructionSet fastest_instruction_set() {
    const std::vector<InstructionSet> paths = all_instruction_sets();
    // Walks from fastest to slowest: with SSSE3 but no AVX2, avx2 fails and ssse3 is returned.
    for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
        if (is_supported(*path)) return *path;
    }
    return InstructionSet::portable;
}

std::string_view instruction_set_name(InstructionSet instruction_set) {
    switch (instruction_set) {
        case InstructionSet::portable: return "portable";
        case InstructionSet::sse2: return "sse2";
        case InstructionSet::ssse3: return "ssse3";
        case InstructionSet::avx2: return "avx2";
    }
    return "unknown";
}

BlockFunction block_function(InstructionSet instruction_set) {
    // Checked first, so a compiled path the processor lacks still yields nullptr.
    if (!is_supported(instruction_set)) return nullptr;
    switch (instruction_set) {
        case InstructionSet::portable: return fill_block_portable;
#if defined(GRIDKEY_ARGON2_X86_PATHS)
        case InstructionSet::sse2: return fill_block_sse2;
        case InstructionSet::ssse3: return fill_block_ssse3;
        case InstructionSet::avx2: return fill_block_avx2;
#else
        default: return nullptr;
#endif
    }
    return nullptr;
}

}  // namespace gridkey::pass_gen::argon2
