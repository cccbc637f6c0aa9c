// The commands that deal with the storage root's location: `sync` asks the
// sync service for it, `sync_status` and `profile_req` report on it. None of
// them reads the request body or touches the session state.
#pragma once

#include <string_view>

#include "requests/command.h"

namespace gridkey::requests {

// What the sync service sends before the root path.
inline constexpr std::string_view kSyncAnswerWord = "VELKTROVANDS";

// "SyncFinished" after writing ./path.txt; "fail" when the sync service is
// unreachable, silent past the time limit, or answers with another word.
// A short or non-UTF-8 answer abandons the request.
void handle_sync(CommandContext& context);

// "SyncStatusSuccess" when ./path.txt exists and R/index.json exists,
// else "SyncStatusFail".
void handle_sync_status(CommandContext& context);

// The text of R/index.json, unchanged.
void handle_profile_req(CommandContext& context);

}  // namespace gridkey::requests
