// What a command of the dispatcher gets to work with. Commands run on the
// request thread only; a fault abandons the request (common/abandoned.h).
#pragma once

#include <string>

#include "common/json.h"
#include "requests/session.h"

namespace gridkey::requests {

struct CommandContext {
    const Json& request;    // the decrypted request object
    Session& session;       // the locked session state
    std::string& response;  // starts as "fail"; what it holds at the end is sent
};

using CommandHandler = void (*)(CommandContext&);

}  // namespace gridkey::requests
