// The storage root as the provisioning tool sees it: creating it, locking it
// against other writers and keeping its index.json in step with the accounts
// it holds. The service treats the index as opaque text; ours is
// {"accounts":[<account IDs>]}. One thread; failures throw
// std::runtime_error (or Abandoned from the shared file readers).
#pragma once

#include <string>

#include "platform/file_lock.h"

namespace gridkey::tool {

// The lock file in the storage root; empty, and never removed.
inline constexpr const char* kStoreLockName = ".gridkey-lock";

// Creates ROOT and ROOT/accounts if needed, the lock file, and an empty index
// unless one is there already. Returns whether a new index was written.
bool init_store(const std::string& root);

// Throws std::runtime_error unless ROOT holds an index (made by init_store).
void require_store(const std::string& root);

// Waits until no other `gridkey store` writes to ROOT and keeps it so until
// the lock is destroyed; every read-modify-write of the store's files runs
// under it. Then settles a change that an earlier run left unfinished
// (store/transaction.h) and says so on standard error.
platform::FileLock lock_store(const std::string& root);

enum class IndexListing {
    listed_already,
    added,     // `content` is the new index
    not_ours,  // not an object with an `accounts` array: left as it is
};

struct IndexUpdate {
    IndexListing listing = IndexListing::not_ours;
    std::string content;
};

// The index with `account_id` added (once); nothing is written here.
IndexUpdate index_with_account(const std::string& root, const std::string& account_id);

}  // namespace gridkey::tool
