// Opening an account's site list: the credential file reader, the outer and
// inner records, the one-pass scanner of the usual list and the general
// reader behind it.
//
// The first byte picks the mode; the rest is split at NUL bytes into parts.
//   0  [site-list text, record secret]: the decrypted outer text, read
//      directly.
//   1  [profile.json, credentials.json, site-list text, record secret]:
//      the whole files, written to a folder and opened.
// So that mutations reach past the tags, the harness seals what the
// placeholders name: in the site-list text $c, $t, $l and $n stand for the
// ciphertext, tag, length and nonce source of the record secret sealed with
// the inner key source; in the two files $D, $T, $L and $N stand for those of
// the site-list text sealed with the outer key source. Files without
// placeholders (written by the Python reference for these key sources) are
// used as they are.
//
// What must hold: the scanner either declines or gives what the general
// reader gives; the list reader gives what the general reader gives, or both
// abandon; an opened list is the compact sorted JSON of an array whose
// records are exactly where the list says; the usual-form reading of
// credentials.json agrees with the JSON reader wherever the data is
// hexadecimal; files that open give the list that their sealed text gives.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "common/hex.h"
#include "common/json.h"
#include "common/utf8.h"
#include "fuzz_check.h"
#include "store/credential_reader.h"
#include "store/credential_record.h"
#include "store/profile.h"
#include "store/site_list.h"
#include "store/site_list_reader.h"

namespace {

using namespace gridkey;
using fuzz::require;
using fuzz::unless_abandoned;

// The key sources that fuzz/make_seeds.py writes its files for.
constexpr std::string_view kOuterKeySource = "fuzz-hash-three";
constexpr std::string_view kInnerKeySource = "fuzz-hash-one";
constexpr std::string_view kDefaultSecret = R"([16,16,1,1,"0","0","salt","salt"])";

std::vector<std::string_view> split_at_nul(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\0', start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::string replace_placeholders(std::string_view text, const store::SealedRecord& sealed, char c, char t, char l,
                                 char n) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] != '$' || (next != c && next != t && next != l && next != n)) {
            out += text[i];
            continue;
        }
        out += next == c ? sealed.ciphertext_hex
               : next == t ? sealed.tag_hex
               : next == l ? std::to_string(sealed.length)
                           : sealed.nonce_source;
        ++i;
    }
    return out;
}

std::string site_list_text(std::string_view templated, std::string_view secret) {
    const auto sealed = store::seal_record(kInnerKeySource, "record-iv", secret);
    return replace_placeholders(templated, sealed, 'c', 't', 'l', 'n');
}

// ---- what an opened list must look like ------------------------------------------

void check_member(const store::SiteList& list, store::JsonSpan span, const Json& record, const char* name) {
    const Json& value = member(record, name);
    if (span.length == 0) return require(!record.contains(name));
    require(store::member_json(list, span) == json_text(value));
    require(store::member_is_string(list, span) == value.is_string());
    std::string scratch;
    if (value.is_string()) require(store::member_string(list, span, scratch) == value.get<std::string>());
}

void check_site_list(const store::SiteList& list) {
    if (!list.is_array) return require(list.text == "null" && list.records.empty());
    Json tree;
    require(try_parse_json(list.text, tree) && tree.is_array() && json_text(tree) == list.text);
    require(tree.size() == list.records.size());
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const store::SiteRecord& record = list.records[i];
        const Json& element = tree[i];
        require(element.is_object() && !element.contains("encrypted"));
        check_member(list, record.url, element, "url");
        check_member(list, record.uid, element, "uid");
        check_member(list, record.email, element, "email");
        check_member(list, record.phone, element, "phone");
        check_member(list, record.username, element, "username");
        check_member(list, record.salt, element, "salt");
        check_member(list, record.complexity, element, "complexity");
        check_member(list, record.pass_length, element, "passLength");
        check_member(list, record.pass, element, "pass");
    }
}

std::optional<store::SiteList> check_readers(std::string_view outer_text) {
    const auto general =
        unless_abandoned([&] { return store::parse_any_site_list(outer_text, kInnerKeySource); });
    const auto scanned = store::scan_plain_site_list(outer_text, kInnerKeySource);
    if (scanned) require(general == scanned);
    const auto read = unless_abandoned([&] { return store::read_site_list(outer_text, kInnerKeySource); });
    require(read == general);
    if (read) check_site_list(*read);
    return read;
}

// ---- whole files -------------------------------------------------------------------

// One folder per process, removed at exit. Never destroyed, so that the
// exit handler can still read it.
const std::string& settings_folder() {
    static const std::string& folder = *new std::string([] {
        const auto path = std::filesystem::temp_directory_path() /
                          ("gridkey-credential-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(settings_folder(), ignored);
        });
        return path.string() + "/";
    }());
    return folder;
}

void write_file(const std::string& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

void check_credential_data(std::string_view credentials_text) {
    const auto data = unless_abandoned([] { return store::read_credential_data(settings_folder()); });
    Json tree;
    const bool parsed = try_parse_json(credentials_text, tree) && member(tree, "data").is_string();
    const std::string expected = parsed ? member(tree, "data").get<std::string>() : std::string();
    if (parsed && from_hex(expected)) require(data && data->hex() == expected);
    if (data && from_hex(data->hex())) require(parsed && data->hex() == expected);
}

void check_files(std::string_view profile_template, std::string_view credentials_template,
                 std::string_view list_template, std::string_view secret) {
    const std::string outer_text = site_list_text(list_template, secret);
    const auto sealed = store::seal_record(kOuterKeySource, "list-iv", outer_text);
    const std::string profile_text = replace_placeholders(profile_template, sealed, 'D', 'T', 'L', 'N');
    const std::string credentials_text = replace_placeholders(credentials_template, sealed, 'D', 'T', 'L', 'N');
    write_file(settings_folder() + "profile.json", profile_text);
    write_file(settings_folder() + "credentials.json", credentials_text);

    check_credential_data(credentials_text);
    const auto profile = unless_abandoned([] { return store::read_account_profile(settings_folder()); });
    if (!profile) return;
    const auto opened = unless_abandoned(
        [&] { return store::open_site_list(settings_folder(), *profile, kOuterKeySource, kInnerKeySource); });
    if (!opened || !*opened) return;
    check_site_list(**opened);
    // Only this harness seals with this nonce source, and the tag held: what
    // opened is the site-list text of this input.
    if (profile->credential_iv == sealed.nonce_source) require(check_readers(outer_text) == **opened);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return -1;
    const std::vector<std::string_view> parts = split_at_nul(fuzz::as_text(data + 1, size - 1));
    const auto part = [&](std::size_t i, std::string_view absent = {}) { return i < parts.size() ? parts[i] : absent; };
    if (data[0] % 2 == 0) {
        // A decrypted list reaches the readers only once it has proved to be
        // UTF-8 (store/credential_record.h).
        const std::string outer_text = site_list_text(part(0), part(1, kDefaultSecret));
        if (!is_valid_utf8(outer_text)) return -1;
        (void)check_readers(outer_text);
    } else {
        check_files(part(0), part(1), part(2), part(3, kDefaultSecret));
    }
    return 0;
}
