#include "common/json.h"

#include "common/abandoned.h"

namespace gridkey {
namespace {

// The library's DOM builder with a nesting bound. Its callback parser would
// do the same but rescans the parent container at every closing brace,
// which is quadratic in the length of a long array of objects.
class BoundedDomBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    explicit BoundedDomBuilder(Json& result) : json_sax_dom_parser(result, /*allow_exceptions=*/true) {}

    bool start_object(std::size_t size) { return enter() && json_sax_dom_parser::start_object(size); }
    bool start_array(std::size_t size) { return enter() && json_sax_dom_parser::start_array(size); }
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

private:
    bool enter() { return depth_++ < kMaxJsonDepth; }
    int depth_ = 0;
};

Json parse_bounded(std::string_view text) {
    Json value;
    BoundedDomBuilder builder(value);
    if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false)) {
        throw Json::other_error::create(0, "nesting too deep", nullptr);
    }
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
