// Commands that manage who is signed in.
#pragma once

#include "requests/command.h"

namespace gridkey::requests {

// "true" while a sign-in is active, else "false". A `loggedIn` that is not a
// boolean abandons the request.
void login_check(CommandContext& context);

// Restores the whole signed-out session and answers "logged_out".
void logout(CommandContext& context);

}  // namespace gridkey::requests
