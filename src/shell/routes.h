// The route table: exact path and method, first match wins.
#pragma once

#include <string_view>

#include <ostream>  // verb.hpp uses it without including it

#include <boost/beast/http/verb.hpp>

namespace gridkey::shell {

enum class Route { share_key, cross_origin, js_request, not_found };

// `path` is the target up to "?" or "#", compared case-sensitively.
Route find_route(boost::beast::http::verb method, std::string_view path);

}  // namespace gridkey::shell
