#include "requests/envelope.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/abandoned.h"
#include "common/decimal.h"

namespace gridkey::requests {
namespace {

void replace_all(std::string& text, std::string_view from, char to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t found; (found = text.find(from, start)) != std::string::npos; start = found + from.size()) {
        out.append(text, start, found - start);
        out.push_back(to);
    }
    out.append(text, start);
    text = std::move(out);
}

// Digits only: signs, blanks and fractions are not positions. A position
// too large to count lies past every byte object, as do all such positions.
std::optional<std::uint64_t> decimal_position(std::string_view name) { return parse_decimal_saturating(name); }

// One member of a byte object, as written; an absent part is a bad one.
struct ByteEntry {
    std::string name;
    std::optional<std::uint64_t> position;
    std::optional<std::uint8_t> value;
};

struct ByteObjectDraft {
    bool is_object = false;  // the member's last value was an object
    std::vector<ByteEntry> entries;
};

enum class Slot { other, key, iv, message, pub_key };

Slot slot_of(std::string_view name) {
    if (name == "key") return Slot::key;
    if (name == "iv") return Slot::iv;
    if (name == "message") return Slot::message;
    if (name == "pub_key") return Slot::pub_key;
    return Slot::other;
}

// Follows the parse event by event. `depth_` counts the open containers, so
// the envelope's own members are met at depth 1 and byte-object members at
// depth 2.
class EnvelopeReader final : public nlohmann::json_sax<Json> {
public:
    ByteObjectDraft& draft(Slot slot) { return drafts_[static_cast<int>(slot) - 1]; }
    std::optional<std::string> pub_key;

    bool null() override { return scalar(std::nullopt); }
    bool boolean(bool) override { return scalar(std::nullopt); }
    bool number_integer(number_integer_t value) override {
        return scalar(value >= 0 ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(value & 0xFF)) : std::nullopt);
    }
    bool number_unsigned(number_unsigned_t value) override { return scalar(static_cast<std::uint8_t>(value & 0xFF)); }
    bool number_float(number_float_t, const string_t&) override { return scalar(std::nullopt); }
    bool string(string_t& value) override {
        if (depth_ == 1 && current_ == Slot::pub_key) {
            pub_key = std::move(value);
            return true;
        }
        return scalar(std::nullopt);
    }
    bool binary(binary_t&) override { return scalar(std::nullopt); }

    bool start_object(std::size_t) override { return open(true); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (depth_ == 1) {
            current_ = slot_of(name);
        } else if (in_byte_object()) {
            draft(current_).entries.push_back({name, decimal_position(name), std::nullopt});
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception&) override { return false; }

private:
    bool is_byte_slot() const { return current_ == Slot::key || current_ == Slot::iv || current_ == Slot::message; }
    bool in_byte_object() { return depth_ == 2 && is_byte_slot() && draft(current_).is_object; }

    // A new value of an envelope member replaces the old one, as a later
    // duplicate name does in a JSON object.
    void begin_member_value(bool is_object) {
        if (is_byte_slot()) draft(current_) = ByteObjectDraft{is_object, {}};
        if (current_ == Slot::pub_key) pub_key.reset();
    }

    bool scalar(std::optional<std::uint8_t> byte) {
        if (depth_ == 1) begin_member_value(false);
        if (in_byte_object()) draft(current_).entries.back().value = byte;
        return true;
    }

    bool open(bool is_object) {
        if (depth_ >= kMaxJsonDepth) return false;
        if (depth_ == 1) begin_member_value(is_object);
        // A container as a byte value leaves the entry without a value.
        ++depth_;
        return true;
    }

    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    Slot current_ = Slot::other;
    ByteObjectDraft drafts_[3];
};

crypt::Bytes resolve_byte_object(const ByteObjectDraft& draft, std::string_view what) {
    const auto refuse = [&](std::string_view why) { abandon("Err: " + std::string(what) + " " + std::string(why)); };
    if (!draft.is_object) refuse("is not a byte object");
    // Distinct positions never outnumber the members, so any position at or
    // past the member count is a gap for certain.
    const std::size_t members = draft.entries.size();
    // A name given twice is one member, with its last value, as in any JSON
    // object; the earlier value is no member at all.
    std::unordered_map<std::string_view, std::size_t> last_of_name;
    for (std::size_t i = 0; i < members; ++i) last_of_name[draft.entries[i].name] = i;
    constexpr int kUnset = -1;
    std::vector<int> slots(members, kUnset);
    for (std::size_t i = 0; i < members; ++i) {
        const ByteEntry& entry = draft.entries[i];
        if (last_of_name[entry.name] != i) continue;
        if (!entry.position) refuse("has a position that is not a decimal integer");
        // Every member's value counts, also one that a later member of the
        // same position ("0" and "00") replaces.
        if (!entry.value) refuse("has a value that is not a non-negative integer");
        if (*entry.position >= members) refuse("has a gap in its positions");
        slots[*entry.position] = *entry.value;
    }
    crypt::Bytes bytes;
    bytes.reserve(members);
    std::size_t i = 0;
    for (; i < members && slots[i] != kUnset; ++i) bytes.push_back(static_cast<std::uint8_t>(slots[i]));
    for (; i < members; ++i)
        if (slots[i] != kUnset) refuse("has a gap in its positions");
    return bytes;
}

void append_array(std::string& out, std::string_view name, const crypt::Bytes& bytes) {
    out += '"';
    out += name;
    out += "\":[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) out += ',';
        out += std::to_string(bytes[i]);
    }
    out += ']';
}

}  // namespace

std::string_view query_text(std::string_view target) {
    const auto mark = target.find('?');
    if (mark == std::string_view::npos) abandon("Err: the request URL has no query string");
    return target.substr(mark + 1);
}

std::string decode_query(std::string_view query) {
    std::string text(query);
    replace_all(text, "%22", '"');
    replace_all(text, "%20", ' ');
    return text;
}

RequestEnvelope read_envelope(std::string_view text) {
    EnvelopeReader reader;
    // The library skips a leading byte order mark; JSON text has none.
    if (starts_with_byte_order_mark(text) ||
        !Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, /*strict=*/true))
        abandon("Err: request envelope: invalid JSON");
    RequestEnvelope envelope;
    envelope.key = resolve_byte_object(reader.draft(Slot::key), "key");
    envelope.iv = resolve_byte_object(reader.draft(Slot::iv), "iv");
    envelope.message = resolve_byte_object(reader.draft(Slot::message), "message");
    envelope.pub_key = std::move(reader.pub_key);
    return envelope;
}

std::string response_envelope_text(const crypt::SealedMessage& sealed) {
    std::string out;
    out.reserve(4 * (sealed.iv.size() + sealed.key.size() + sealed.message.size()) + 32);
    out += '{';
    append_array(out, "iv", sealed.iv);
    out += ',';
    append_array(out, "key", sealed.key);
    out += ',';
    append_array(out, "message", sealed.message);
    out += '}';
    return out;
}

}  // namespace gridkey::requests
