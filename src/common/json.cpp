#include "common/json.h"

#include "common/abandoned.h"

namespace gridkey {
namespace {

Json parse_bounded(std::string_view text) {
    int depth = 0;
    bool too_deep = false;
    auto limit_depth = [&](int parser_depth, Json::parse_event_t event, Json&) {
        if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) {
            depth = parser_depth;
            if (parser_depth >= kMaxJsonDepth) too_deep = true;
        }
        return !too_deep;
    };
    Json value = Json::parse(text.begin(), text.end(), limit_depth, /*allow_exceptions=*/true);
    if (too_deep) throw Json::other_error::create(0, "nesting too deep", nullptr);
    return value;
}

}  // namespace

bool try_parse_json(std::string_view text, Json& out) {
    try {
        out = parse_bounded(text);
        return !out.is_discarded();
    } catch (const Json::exception&) {
        return false;
    }
}

Json parse_json(std::string_view text, std::string_view what) {
    Json value;
    if (!try_parse_json(text, value)) abandon("Err: " + std::string(what) + ": invalid JSON");
    return value;
}

std::string json_text(const Json& value) {
    return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
}

const Json& member(const Json& value, std::string_view name) {
    static const Json kNull;
    if (!value.is_object()) return kNull;
    const auto found = value.find(name);
    return found == value.end() ? kNull : *found;
}

const std::string& require_string(const Json& value, std::string_view what) {
    if (!value.is_string()) abandon(std::string(what) + " is not a string");
    return value.get_ref<const std::string&>();
}

std::uint64_t require_unsigned(const Json& value, std::string_view what) {
    if (!value.is_number_unsigned()) abandon(std::string(what) + " is not an unsigned integer");
    return value.get<std::uint64_t>();
}

}  // namespace gridkey
