/*
 * Only the part of a buffer's capacity above the free allowance is metered. A share records how
 * much of that it holds, asks the shared counter for just the growth and hands back just the drop.
 */
#include "shell/read_budget.h"

#include <cassert>

#include "shell/http_limits.h"

namespace gridkey::shell {
namespace {

std::size_t beyond_free_allowance(std::size_t capacity) {
    return capacity > kFreeReadBufferBytes ? capacity - kFreeReadBufferBytes : 0;
}

}  // namespace

// The counter guards no other data, so relaxed ordering is enough; the
// compare-and-swap keeps two connections from both taking the last bytes.
bool ReadBudget::try_reserve(std::size_t bytes) {
    std::size_t used = in_use_.load(std::memory_order_relaxed);
    do {
        // Written as a subtraction so that used + bytes cannot wrap. When the exchange fails, used
        // holds the fresh value and the check runs again.
        if (bytes > total_ - used) return false;
    } while (!in_use_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

void ReadBudget::release(std::size_t bytes) {
    [[maybe_unused]] const std::size_t before = in_use_.fetch_sub(bytes, std::memory_order_relaxed);
    assert(before >= bytes);
}

std::size_t ReadBufferShare::allowed() const { return kFreeReadBufferBytes + reserved_; }

bool ReadBufferShare::allow(std::size_t capacity) {
    const std::size_t needed = beyond_free_allowance(capacity);
    if (needed <= reserved_) return true;
    // Only the growth is asked for: a share holding 2000 whose buffer now needs 5000 beyond the
    // allowance reserves 3000 more.
    if (!budget_.try_reserve(needed - reserved_)) return false;
    reserved_ = needed;
    return true;
}

void ReadBufferShare::shrink_to(std::size_t capacity) {
    const std::size_t needed = beyond_free_allowance(capacity);
    if (needed >= reserved_) return;
    budget_.release(reserved_ - needed);
    reserved_ = needed;
}

}  // namespace gridkey::shell
