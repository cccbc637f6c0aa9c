// Argon2id, with its working memory taken from one prepared mapping.
//
// A fresh 64 MiB buffer costs thousands of page faults per hash; the mapping
// here is advised for huge pages and faulted in once, then serves both slow
// hashes of a sign-in, is wiped after each and is returned to the system when
// it is destroyed. One SlowHashMemory serves one hash at a time; use it from
// one thread. The hash itself is gridkey's own (pass_gen/argon2/).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pass_gen/parameters.h"
#include "platform/hash_memory.h"

namespace gridkey::pass_gen {

class SlowHashMemory {
public:
    // Holds `bytes` of working memory (the sign-in's 64 MiB by default).
    // Failure to map it abandons the request.
    explicit SlowHashMemory(std::size_t bytes = std::size_t{kSlowHashMemoryKiB} * 1024);
    ~SlowHashMemory();
    SlowHashMemory(const SlowHashMemory&) = delete;
    SlowHashMemory& operator=(const SlowHashMemory&) = delete;

    std::uint8_t* data() const { return mapping_.data; }
    std::size_t size() const { return mapping_.size; }

private:
    platform::HashMemoryMapping mapping_;
};

struct Argon2idInput {
    std::span<const std::uint8_t> password;
    std::span<const std::uint8_t> salt;
    std::span<const std::uint8_t> secret;
    std::span<const std::uint8_t> associated_data;
    std::uint32_t memory_kib = kSlowHashMemoryKiB;
    std::uint32_t passes = kSlowHashPasses;
    std::uint32_t lanes = kSlowHashLanes;
    std::uint32_t output_bytes = kSlowHashOutputBytes;
};

// Argon2id version 0x13 with its memory from `memory`, on the fastest
// instruction set this processor has; lanes run on up to as many threads as
// there are cores. Parameters Argon2 does not allow (a salt under 8 bytes
// among them) or more memory than `memory` holds abandon the request.
std::vector<std::uint8_t> argon2id(const Argon2idInput& input, SlowHashMemory& memory);

using SlowHashOutput = std::array<std::uint8_t, kSlowHashOutputBytes>;

// The sign-in slow hash: fixed parameters, no secret, no associated data.
// A salt under 8 bytes abandons the request.
SlowHashOutput slow_hash(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                         SlowHashMemory& memory);

}  // namespace gridkey::pass_gen
