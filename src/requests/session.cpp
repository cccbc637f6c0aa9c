#include "requests/session.h"

namespace gridkey::requests {

Session signed_out_session() {
    return Json{
        {"loggedIn", false},      {"hash_one", "0"},      {"hash_two", "0"}, {"hash_three", "0"},
        {"data", Json::object()}, {"extension_ver", "0"}, {"userID", "0"},
    };
}

}  // namespace gridkey::requests
