// Commands that manage who is signed in: account selection, sign-in, the
// sign-in check, sign-out and following a newer stored site list.
//
// All run on the request thread with the session state locked; a fault
// abandons the request (common/abandoned.h) and leaves the session changes
// made so far.
#pragma once

#include "requests/command.h"

namespace gridkey::requests {

// Selects the account named by the body and answers its matrix as
// {matrix, matrix_size}; "AccountNotSet" for an invalid ID or an account
// that is not selectable, and then the selected account stays as it was.
void run_images_req(CommandContext& context);

// Replaces the picked grid positions of body.data.pass by their cell
// strings, adds the hardware key if the account's folder profile asks for
// one, derives the secrets and opens the site list with them. Answers the
// sign-in result {data, extension_ver, hash_one, hash_three, hash_two} and
// signs in; "usb_fail" (a required key not found) and "incorrect" (the list
// does not open) leave the session alone.
void run_login_gen(CommandContext& context);

// "true" while a sign-in is active, else "false".
void run_login_check(CommandContext& context);

// Restores the whole signed-out session and answers "logged_out".
void run_logout(CommandContext& context);

// Compares the stored site-list version with the loaded one, as numbers:
// equal answers "false"; newer reopens the list (then the loaded version is
// the stored one) and answers "false"; older, or a list that no longer
// opens, signs out with "login_err".
void run_data_version(CommandContext& context);

}  // namespace gridkey::requests
