// Commands that manage who is signed in: account selection, sign-in, the
// sign-in check, sign-out and following a newer stored site list.
//
// All run on the request thread with the session state locked; a fault
// abandons the request and leaves the session changes made so far.
#pragma once

#include "requests/command.h"

namespace gridkey::requests {

// Selects the account named by the body and answers its matrix as
// {matrix, matrix_size}; "AccountNotSet" for an invalid ID or an account
// that is not selectable, and then `userID` stays as it was.
void images_req(CommandContext& context);

// Replaces the picked grid positions of body.data.pass by their cell strings,
// runs the sign-in derivation for the selected account and answers its result
// unchanged. Only a JSON result signs in; "incorrect" and "usb_fail" leave
// the session alone.
void login_gen(CommandContext& context);

// "true" while a sign-in is active, else "false". A `loggedIn` that is not a
// boolean abandons the request.
void login_check(CommandContext& context);

// Restores the whole signed-out session and answers "logged_out".
void logout(CommandContext& context);

// Compares the stored site-list version with the loaded one, as numbers:
// equal answers "false"; newer reopens the list (then the loaded version is
// the stored one) and answers "false"; older, or a list that no longer
// opens, signs out with "login_err".
void data_version(CommandContext& context);

}  // namespace gridkey::requests
