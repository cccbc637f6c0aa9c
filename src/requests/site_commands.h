// Commands over the signed-in site list: which logins match a url pattern,
// and the derived password of one of them. Both only read the session.
//
// Signed out, or with a list that had no `passwords`, there is no list of
// sites and both commands abandon the request (common/abandoned.h).
#pragma once

#include "requests/command.h"

namespace gridkey::requests {

// The body is a regular expression (no look-around, no back-references),
// searched anywhere in each record's `url`. Answers the JSON list of
// {email, phone, uid, username} of the matching records in list order, or
// "no_sites". The pattern is only read once a record is reached, so an empty
// list answers "no_sites" whatever the body; an invalid pattern abandons.
void run_find_login(CommandContext& context);

// The body is a `uid`; the first record with it gets its password derived
// and the answer {email, password, phone, username}, the three copied
// members null where the record lacks them. No such record: "fail".
void run_password_gen(CommandContext& context);

}  // namespace gridkey::requests
