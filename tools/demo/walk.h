// The demo's walk through the protocol: sync, sync_status, images_req,
// login_gen, find_login, password_gen and logout, as the extension sends
// them, each request and answer printed readably.
#pragma once

#include <ostream>

namespace gridkey::tool {

// Runs the steps against the service on 127.0.0.1:7705 and stops at the
// first unexpected answer. Returns whether every step answered as expected.
// `interrupted` is polled before each step and while the sign-in runs, so
// Ctrl-C ends the walk early (the answer then is false).
bool walk_through(std::ostream& out, bool (*interrupted)());

}  // namespace gridkey::tool
