// Commands over the signed-in site list: which logins match a url pattern,
// and the derived password of one of them. Both only read the session.
//
// Signed out, the session's `data` is an object rather than a list, and both
// commands abandon the request.
#pragma once

#include <string>

#include "common/json.h"
#include "requests/command.h"

namespace gridkey::requests {

// The body is a regular expression (no look-around, no back-references),
// searched anywhere in each record's `url`. Answers the JSON list of
// {email, phone, uid, username} of the matching records in list order, or
// "no_sites". The pattern is only read once a record is reached, so an empty
// list answers "no_sites" whatever the body; an invalid pattern abandons.
void find_login(CommandContext& context);

// The body is a `uid`; the first record with it gets its password derived
// and the answer {email, password, phone, username}, the three copied
// members null where the record lacks them. No such record: "fail".
void password_gen(CommandContext& context);

// The input text of the site-password derivation for a stored record:
// {complexity, length, pass, salt}, where complexity and length are the JSON
// text of the record's `complexity` and `passLength`. A non-string `salt`
// abandons.
std::string site_derivation_parameters(const Json& record);

}  // namespace gridkey::requests
