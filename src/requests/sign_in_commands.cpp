#include "requests/sign_in_commands.h"

#include "common/abandoned.h"

namespace gridkey::requests {

void login_check(CommandContext& context) {
    context.response = "false";
    const Json& logged_in = member(context.session, "loggedIn");
    if (!logged_in.is_boolean()) abandon("Err: session loggedIn is not a boolean");
    if (logged_in.get<bool>()) context.response = "true";
}

void logout(CommandContext& context) {
    context.session = signed_out_session();
    context.response = "logged_out";
}

}  // namespace gridkey::requests
