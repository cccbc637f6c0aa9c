// The commands that deal with the storage root's location: `sync` asks the
// sync service for it, `sync_status` and `profile_req` report on it. None of
// them reads the request body or touches the session state. Run on the
// request thread; faults abandon the request (common/abandoned.h).
#pragma once

#include "requests/command.h"

namespace gridkey::requests {

// "SyncFinished" after writing ./path.txt; "fail" when the sync service is
// unreachable, silent past the time limit, or answers with another word.
// A short or non-UTF-8 answer abandons the request.
void run_sync(CommandContext& context);

// "SyncStatusSuccess" when ./path.txt exists and R/index.json exists,
// else "SyncStatusFail".
void run_sync_status(CommandContext& context);

// The text of R/index.json, unchanged.
void run_profile_req(CommandContext& context);

}  // namespace gridkey::requests
