// Zeroing that the compiler may not drop as a dead store, for memory that held
// secrets. Safe from any thread on memory that thread owns; cannot fail.
#pragma once

#include <cstddef>

namespace gridkey::pass_gen::argon2 {

void wipe(void* bytes, std::size_t size);

}  // namespace gridkey::pass_gen::argon2
