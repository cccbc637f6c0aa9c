/*
 * Builds the opened site list as one compact JSON text and records, for each site, the span of
 * every member the site commands read. SiteListBuilder appends brackets, commas, keys and values
 * in call order: begin_record, then add_member for each member, then end_record, and finish at the
 * end. The read functions then slice the text by span.
 */
#include "store/site_list.h"

#include "common/json.h"

namespace gridkey::store {
namespace {

// Names not listed here are still written to the text but get no span.
JsonSpan* slot_of(SiteRecord& record, std::string_view name) {
    if (name == "url") return &record.url;
    if (name == "uid") return &record.uid;
    if (name == "email") return &record.email;
    if (name == "phone") return &record.phone;
    if (name == "username") return &record.username;
    if (name == "salt") return &record.salt;
    if (name == "complexity") return &record.complexity;
    if (name == "passLength") return &record.pass_length;
    if (name == "pass") return &record.pass;
    return nullptr;
}

}  // namespace

std::string_view member_json(const SiteList& list, JsonSpan member) {
    // A zero length marks an absent member, so it reads as JSON null.
    if (member.length == 0) return "null";
    return std::string_view(list.text).substr(member.offset, member.length);
}

bool member_is_string(const SiteList& list, JsonSpan member) {
    // A JSON string value starts with a quote, so the first character tells whether the member is
    // a string.
    return member.length != 0 && list.text[member.offset] == '"';
}

std::string_view member_string(const SiteList& list, JsonSpan member, std::string& scratch) {
    const std::string_view json = member_json(list, member);
    const std::string_view inner = json.substr(1, json.size() - 2);
    // With the quotes dropped and no backslash present, the inner text is already the value and no
    // copy is made.
    if (inner.find('\\') == std::string_view::npos) return inner;
    // Rare: let the JSON reader undo the escapes. The text is valid JSON, as
    // this list wrote it.
    scratch = Json::parse(json).get<std::string>();
    return scratch;
}

SiteListBuilder::SiteListBuilder(std::size_t expected_text_bytes) {
    list_.is_array = true;
    list_.text.clear();
    // The two extra bytes leave room for the opening and closing brackets.
    list_.text.reserve(expected_text_bytes + 2);
    list_.text += '[';
}

void SiteListBuilder::begin_record() {
    // Counts records already ended, so a comma goes before every record except the first.
    if (!list_.records.empty()) list_.text += ',';
    list_.text += '{';
    record_ = {};
    first_member_ = true;
}

void SiteListBuilder::add_member(std::string_view name, std::string_view key_json, std::string_view value_json) {
    if (!first_member_) list_.text += ',';
    first_member_ = false;
    list_.text += key_json;
    list_.text += ':';
    // The span starts at the current end of the text, where the value goes next; e.g. after
    // "[{"url":" (8 bytes), the value "a" in quotes gets span {8, 3}.
    if (JsonSpan* slot = slot_of(record_, name)) *slot = {list_.text.size(), value_json.size()};
    list_.text += value_json;
}

void SiteListBuilder::end_record() {
    list_.text += '}';
    list_.records.push_back(record_);
}

// Rvalue-qualified: finishing moves the list out, so the builder cannot be used afterwards.
SiteList SiteListBuilder::finish() && {
    list_.text += ']';
    return std::move(list_);
}

}  // namespace gridkey::store
