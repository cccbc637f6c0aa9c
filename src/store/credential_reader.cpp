#include "store/credential_reader.h"

#include "common/abandoned.h"
#include "common/json.h"
#include "platform/files.h"
#include "store/credential_record.h"
#include "store/paths.h"
#include "store/site_list_reader.h"

namespace gridkey::store {
namespace {

bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The usual credential file is exactly {"data":"<hex>"}, maybe with blanks:
// that shape is taken apart by hand, as the general reader is slow on a
// string of megabytes. Anything else goes through the general reader.
bool find_plain_data(std::string_view text, std::size_t& begin, std::size_t& length) {
    std::size_t at = 0;
    const auto skip_blanks = [&] {
        while (at < text.size() && is_json_blank(text[at])) ++at;
    };
    const auto take = [&](std::string_view expected) {
        skip_blanks();
        if (text.substr(at, expected.size()) != expected) return false;
        at += expected.size();
        return true;
    };
    if (!take("{") || !take("\"data\"") || !take(":") || !take("\"")) return false;
    const std::size_t end = text.find('"', at);
    if (end == std::string_view::npos) return false;
    // Without escapes the text between the quotes is the string itself;
    // whatever else it holds, decoding it as hexadecimal refuses.
    if (text.substr(at, end - at).find('\\') != std::string_view::npos) return false;
    begin = at;
    length = end - at;
    at = end + 1;
    if (!take("}")) return false;
    skip_blanks();
    return at == text.size();
}

}  // namespace

CredentialData read_credential_data(std::string_view settings_folder) {
    CredentialData data;
    data.file_text = platform::read_text_file(credentials_path(settings_folder), "credential list");
    if (find_plain_data(data.file_text, data.begin, data.length)) return data;
    const Json credentials = parse_json(data.file_text, "credential list");
    data.file_text = require_string(member(credentials, "data"), "credential data");
    data.begin = 0;
    data.length = data.file_text.size();
    return data;
}

std::optional<SiteList> open_site_list(std::string_view settings_folder, const AccountProfile& profile,
                                       std::string_view outer_key_source, std::string_view inner_key_source) {
    const CredentialData data = read_credential_data(settings_folder);
    const std::string& iv = required(profile.credential_iv, "profile iv is not a string");
    const std::string& tag = required(profile.credential_tag, "profile tag is not a string");
    const std::uint64_t length = required(profile.credential_len, "profile len is not an unsigned integer");

    const OpenedRecord outer = open_record(length, outer_key_source, data.hex(), iv, tag);
    if (!outer.ok) return std::nullopt;
    return read_site_list(outer.text, inner_key_source);
}

}  // namespace gridkey::store
