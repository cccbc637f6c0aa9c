#include "common/json.h"

#include <vector>

#include "common/abandoned.h"

namespace gridkey {
namespace {

// Builds the value through the library's public event interface, with a
// nesting bound. (Its callback parser would bound the depth too, but rescans
// the parent container at every closing brace, which is quadratic in the
// length of a long array of objects.)
class BoundedBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit BoundedBuilder(Json& root) : root_(root) {}

    bool null() override { return put(nullptr); }
    bool boolean(bool value) override { return put(value); }
    bool number_integer(number_integer_t value) override { return put(value); }
    bool number_unsigned(number_unsigned_t value) override { return put(value); }
    bool number_float(number_float_t value, const string_t&) override { return put(value); }
    bool string(string_t& value) override { return put(std::move(value)); }
    bool binary(binary_t& value) override { return put(Json::binary(std::move(value))); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        pending_key_ = &(*open_.back())[name];
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception&) override { return false; }

private:
    // Where the next value goes: the root, the member whose key was just
    // read, or the end of the innermost open array.
    Json* place(Json&& value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& container = *open_.back();
        if (container.is_object()) {
            *pending_key_ = std::move(value);
            return pending_key_;
        }
        container.push_back(std::move(value));
        return &container.back();
    }
    bool put(Json&& value) {
        place(std::move(value));
        return true;
    }
    bool open(Json&& empty) {
        if (open_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) return false;
        open_.push_back(place(std::move(empty)));
        return true;
    }
    bool close() {
        open_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Json*> open_;
    Json* pending_key_ = nullptr;
};

}  // namespace

bool starts_with_byte_order_mark(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

bool try_parse_json(std::string_view text, Json& out) {
    // The library skips a leading byte order mark; JSON text has none.
    if (starts_with_byte_order_mark(text)) return false;
    Json value;
    BoundedBuilder builder(value);
    try {
        if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, /*strict=*/true,
                             /*ignore_comments=*/false)) {
            return false;
        }
    } catch (const Json::exception&) {
        return false;
    }
    out = std::move(value);
    return true;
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
