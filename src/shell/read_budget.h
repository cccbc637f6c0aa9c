// The memory that connections' read buffers may hold, bounded for the whole
// service: each connection keeps up to kFreeReadBufferBytes without asking,
// and a buffer that grows past that takes the extra bytes from one shared
// budget, which gives them back when the buffer shrinks or the connection
// closes. A connection that cannot get room for its head is refused (503).
//
// ReadBudget may be used from any thread at once (one atomic counter, no
// lock). A ReadBufferShare belongs to one connection and is used on its
// thread only; its budget must outlive it.
#pragma once

#include <atomic>
#include <cstddef>

namespace gridkey::shell {

class ReadBudget {
public:
    explicit ReadBudget(std::size_t bytes) : total_(bytes) {}

    ReadBudget(const ReadBudget&) = delete;
    ReadBudget& operator=(const ReadBudget&) = delete;

    // Takes `bytes` from the budget, all or nothing.
    bool try_reserve(std::size_t bytes);
    // Gives back bytes reserved earlier.
    void release(std::size_t bytes);

    std::size_t in_use() const { return in_use_.load(std::memory_order_relaxed); }
    std::size_t total() const { return total_; }

private:
    const std::size_t total_;
    std::atomic<std::size_t> in_use_{0};
};

// What one connection's read buffer may hold: the free allowance plus what
// it reserved from the budget. Gives everything back when destroyed.
class ReadBufferShare {
public:
    explicit ReadBufferShare(ReadBudget& budget) : budget_(budget) {}
    ~ReadBufferShare() { budget_.release(reserved_); }

    ReadBufferShare(const ReadBufferShare&) = delete;
    ReadBufferShare& operator=(const ReadBufferShare&) = delete;

    // The largest capacity the buffer may have now.
    std::size_t allowed() const;
    std::size_t reserved() const { return reserved_; }

    // Makes a buffer of `capacity` bytes allowed, reserving from the budget
    // what it needs beyond the free allowance. False, with nothing changed,
    // when the budget has no room for it.
    bool allow(std::size_t capacity);
    // Gives back what a buffer of `capacity` bytes does not need.
    void shrink_to(std::size_t capacity);

private:
    ReadBudget& budget_;
    std::size_t reserved_ = 0;
};

}  // namespace gridkey::shell
