#include "pass_gen/slow_hash.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include <argon2.h>

#include "common/abandoned.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace gridkey::pass_gen {
namespace {

#if !defined(_WIN32)
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and we touch the pages instead
#endif
constexpr std::size_t kHugePageSize = std::size_t{2} << 20;
#endif

// libargon2's allocation hooks carry no user pointer, so the memory offered
// to the hash that runs on this thread is passed through here. The library
// allocates and frees on the calling thread, before and after its workers.
thread_local SlowHashMemory* offered_memory = nullptr;
thread_local bool offered_memory_taken = false;

int take_offered_memory(std::uint8_t** memory, std::size_t bytes) {
    if (offered_memory == nullptr || offered_memory_taken || bytes > offered_memory->size()) {
        return ARGON2_MEMORY_ALLOCATION_ERROR;
    }
    offered_memory_taken = true;
    *memory = offered_memory->data();
    return ARGON2_OK;
}

void give_back_offered_memory(std::uint8_t*, std::size_t) { offered_memory_taken = false; }

struct OfferMemory {
    explicit OfferMemory(SlowHashMemory& memory) {
        offered_memory = &memory;
        offered_memory_taken = false;
    }
    ~OfferMemory() {
        offered_memory = nullptr;
        offered_memory_taken = false;
    }
};

std::uint32_t lane_threads(std::uint32_t lanes) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min(lanes, static_cast<std::uint32_t>(cores));
}

}  // namespace

SlowHashMemory::SlowHashMemory(std::size_t bytes) : size_(bytes) {
#if defined(_WIN32)
    mapping_ = ::VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (mapping_ == nullptr) abandon("slow hash memory unavailable");
    mapping_size_ = bytes;
    data_ = static_cast<std::uint8_t*>(mapping_);
#else
    // Over-allocate so the start can sit on a huge-page boundary.
    mapping_size_ = bytes + kHugePageSize;
    mapping_ = ::mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) {
        mapping_ = nullptr;
        abandon("slow hash memory unavailable");
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapping_);
    data_ = reinterpret_cast<std::uint8_t*>((start + kHugePageSize - 1) & ~(kHugePageSize - 1));
    ::madvise(data_, size_, MADV_HUGEPAGE);  // a hint; without it the hash is only slower
    if (::madvise(data_, size_, MADV_POPULATE_WRITE) != 0) {
        for (std::size_t offset = 0; offset < size_; offset += 4096) data_[offset] = 0;
    }
#endif
}

SlowHashMemory::~SlowHashMemory() {
    if (mapping_ == nullptr) return;
#if defined(_WIN32)
    ::VirtualFree(mapping_, 0, MEM_RELEASE);
#else
    ::munmap(mapping_, mapping_size_);
#endif
}

std::vector<std::uint8_t> argon2id(const Argon2idInput& input, SlowHashMemory& memory) {
    std::vector<std::uint8_t> out(input.output_bytes);
    // argon2_ctx may wipe the password and secret it is given; it gets copies.
    std::vector<std::uint8_t> password(input.password.begin(), input.password.end());
    std::vector<std::uint8_t> secret(input.secret.begin(), input.secret.end());
    std::vector<std::uint8_t> salt(input.salt.begin(), input.salt.end());
    std::vector<std::uint8_t> associated_data(input.associated_data.begin(), input.associated_data.end());

    argon2_context context{};
    context.out = out.data();
    context.outlen = input.output_bytes;
    context.pwd = password.data();
    context.pwdlen = static_cast<std::uint32_t>(password.size());
    context.salt = salt.data();
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.secret = secret.empty() ? nullptr : secret.data();
    context.secretlen = static_cast<std::uint32_t>(secret.size());
    context.ad = associated_data.empty() ? nullptr : associated_data.data();
    context.adlen = static_cast<std::uint32_t>(associated_data.size());
    context.t_cost = input.passes;
    context.m_cost = input.memory_kib;
    context.lanes = input.lanes;
    context.threads = lane_threads(input.lanes);
    context.version = ARGON2_VERSION_13;  // zero would silently mean the older version
    context.allocate_cbk = take_offered_memory;
    context.free_cbk = give_back_offered_memory;
    context.flags = ARGON2_DEFAULT_FLAGS;

    int result;
    {
        const OfferMemory offer(memory);
        result = argon2_ctx(&context, Argon2_id);
    }
    if (result != ARGON2_OK) abandon(std::string("slow hash failed: ") + argon2_error_message(result));
    return out;
}

SlowHashOutput slow_hash(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                         SlowHashMemory& memory) {
    if (salt.size() < kSlowHashMinSaltBytes) abandon("slow hash salt shorter than 8 bytes");
    Argon2idInput input;
    input.password = password;
    input.salt = salt;
    const std::vector<std::uint8_t> hashed = argon2id(input, memory);
    SlowHashOutput out{};
    std::copy(hashed.begin(), hashed.end(), out.begin());
    return out;
}

}  // namespace gridkey::pass_gen
