/*
 * Both commands first check that the session holds a site list that is an array, then walk its
 * records through store helpers that read members as JSON spans of the list's text. find_login
 * collects the matches of store::find_sites into a JSON array. password_gen stops at the first
 * record whose uid equals the body and derives its password from the record's salt, complexity,
 * length and mask with the session's hash_two.
 */
#include "requests/site_commands.h"

#include <memory>
#include <optional>
#include <string>

#include "common/abandoned.h"
#include "pass_gen/site_password.h"
#include "store/site_search.h"

namespace gridkey::requests {
namespace {

const store::SiteList& site_list(const Session& session) {
    // A site list that is not an array is rejected the same way as no list at all.
    if (!session.sites || !session.sites->is_array) abandon("Err: session data is not a site list");
    return *session.sites;
}

const std::string& request_body(const CommandContext& context, const char* what) {
    return require_string(member(context.request, "body"), what);
}

// Abandons with `what` unless the member is a string.
std::string_view string_member(const store::SiteList& list, store::JsonSpan member, std::string& scratch,
                               const char* what) {
    if (!store::member_is_string(list, member)) abandon(std::string(what) + " is not a string");
    return store::member_string(list, member, scratch);
}

// {"email":...,"phone":...,"uid":...,"username":...}; store::find_sites has
// checked that all four are strings.
void append_match(std::string& out, const store::SiteList& list, const store::SiteRecord& record) {
    const std::pair<const char*, store::JsonSpan> members[] = {
        {"email", record.email}, {"phone", record.phone}, {"uid", record.uid}, {"username", record.username}};
    // An empty output means no match yet, so the first record opens the array; run_find_login adds
    // the closing bracket.
    out += out.empty() ? "[" : ",";
    for (const auto& [name, span] : members) {
        // The pointer comparison with the array's own first name gives the opening brace to the
        // first member only.
        out += name == members[0].first ? "{\"" : ",\"";
        out += name;
        out += "\":";
        out += store::member_json(list, span);
    }
    out += '}';
}

}  // namespace

void run_find_login(CommandContext& context) {
    context.response = "no_sites";
    const store::SiteList& list = site_list(context.session);
    // The body is read only once a record is reached.
    if (list.records.empty()) return;
    std::string matches;
    for (const std::size_t found : store::find_sites(list, request_body(context, "Err: find_login body"))) {
        append_match(matches, list, list.records[found]);
    }
    // Empty matches keep "no_sites"; two matches give [{...},{...}].
    if (!matches.empty()) context.response = matches + "]";
}

void run_password_gen(CommandContext& context) {
    const store::SiteList& list = site_list(context.session);
    // One scratch string per member, so the salt and mask views held in `input` at the same time
    // do not share a buffer.
    std::string uid_scratch, salt_scratch, mask_scratch;
    const std::string* body = nullptr;  // read once a record is reached
    for (const store::SiteRecord& record : list.records) {
        // Each record's uid must be a string even before the body is read, so a bad record
        // abandons whatever the body is.
        const std::string_view uid = string_member(list, record.uid, uid_scratch, "Err: site uid");
        if (body == nullptr) body = &request_body(context, "Err: password_gen body");
        if (uid != *body) continue;

        const pass_gen::SitePasswordInput input{
            string_member(list, record.salt, salt_scratch, "Err: site salt"),
            store::member_json(list, record.complexity),
            store::member_json(list, record.pass_length),
            string_member(list, record.pass, mask_scratch, "site password mask"),
        };
        auto password = pass_gen::site_password(input, context.session.secrets.hash_two);
        if (const auto* fault = std::get_if<pass_gen::Fault>(&password)) abandon(std::string(pass_gen::describe(*fault)));

        std::string answer = "{\"email\":";
        answer += store::member_json(list, record.email);
        answer += ",\"password\":" + json_text(Json(std::get<std::string>(password)));
        answer += ",\"phone\":";
        answer += store::member_json(list, record.phone);
        answer += ",\"username\":";
        answer += store::member_json(list, record.username);
        answer += '}';
        context.response = std::move(answer);
        return;
    }
}

}  // namespace gridkey::requests
