// The opened site list of an account, taken apart once when it is opened:
// the JSON text the sign-in answer carries, and for each site record where
// the members that the site commands read stand in that text.
//
// A plain value: build it with SiteListBuilder, then read it from any
// thread. Nothing here throws beyond allocation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gridkey::store {

// Where a member's value stands in SiteList::text; length 0 when the record
// has no such member (its value then reads as null).
struct JsonSpan {
    std::size_t offset = 0;
    std::size_t length = 0;
    friend bool operator==(const JsonSpan&, const JsonSpan&) = default;
};

struct SiteRecord {
    JsonSpan url, uid, email, phone, username;  // as the stored record holds them, of any JSON type
    JsonSpan salt, complexity, pass_length, pass;  // from the record secret
    friend bool operator==(const SiteRecord&, const SiteRecord&) = default;
};

struct SiteList {
    // False when the list had no `passwords` member; `text` is then "null".
    bool is_array = false;
    // The JSON text of the opened `passwords` array: compact, members sorted.
    std::string text = "null";
    std::vector<SiteRecord> records;
    friend bool operator==(const SiteList&, const SiteList&) = default;
};

// The member's JSON text; "null" when absent.
std::string_view member_json(const SiteList& list, JsonSpan member);

bool member_is_string(const SiteList& list, JsonSpan member);

// The value of a string member with its escapes decoded. `scratch` holds it
// when there were escapes; otherwise the view points into the list.
std::string_view member_string(const SiteList& list, JsonSpan member, std::string& scratch);

// Writes a site list record by record. Members must come in the order of
// their names (plain byte order), each as its key's and its value's JSON
// text; the builder notes where the members of SiteRecord stand.
class SiteListBuilder {
public:
    explicit SiteListBuilder(std::size_t expected_text_bytes = 0);

    void begin_record();
    void add_member(std::string_view name, std::string_view key_json, std::string_view value_json);
    void end_record();
    SiteList finish() &&;

private:
    SiteList list_;
    SiteRecord record_;
    bool first_member_ = true;
};

}  // namespace gridkey::store
