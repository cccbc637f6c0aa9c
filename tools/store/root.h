// The storage root as the provisioning tool sees it: creating it and keeping
// its index.json in step with the accounts it holds. The service treats the
// index as opaque text; ours is {"accounts":[<account IDs>]}.
#pragma once

#include <string>

namespace gridkey::tool {

// Creates ROOT and ROOT/accounts if needed and writes an empty index unless
// one is there already. Returns whether a new index was written.
bool init_store(const std::string& root);

// Throws std::runtime_error unless ROOT holds an index (made by init_store).
void require_store(const std::string& root);

// Adds `account_id` to the index (once), replacing the file atomically.
// Returns false, leaving it untouched, for an index that is not ours (not an
// object with an `accounts` array): the service never reads inside it.
bool add_to_index(const std::string& root, const std::string& account_id);

}  // namespace gridkey::tool
