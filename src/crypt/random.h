// Random bytes from the operating system's generator, through OpenSSL.
// Safe from any thread. A failing generator abandons (common/abandoned.h);
// there is no fallback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gridkey::crypt {

std::vector<std::uint8_t> random_bytes(std::size_t count);

}  // namespace gridkey::crypt
