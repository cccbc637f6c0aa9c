/*
 * A fixed table of four entries, searched in order on the exact path and method together.
 */
#include "shell/routes.h"

#include <array>

namespace gridkey::shell {

using boost::beast::http::verb;

Route find_route(verb method, std::string_view path) {
    struct Entry {
        std::string_view path;
        verb method;
        Route route;
    };
    static constexpr std::array<Entry, 4> kTable{{
        {"/share_key", verb::get, Route::share_key},
        {"/share_key", verb::options, Route::cross_origin},
        {"/js_request", verb::get, Route::js_request},
        {"/js_request", verb::options, Route::cross_origin},
    }};
    for (const auto& entry : kTable) {
        // Path and method must both match, so GET and OPTIONS on the same path are separate
        // entries.
        if (entry.path == path && entry.method == method) return entry.route;
    }
    // A known path with any other method, POST included, also ends here.
    return Route::not_found;
}

}  // namespace gridkey::shell
