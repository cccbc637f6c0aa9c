#include "requests/site_commands.h"

#include <memory>
#include <optional>
#include <string>

#include "common/abandoned.h"
#include "pass_gen/site_password.h"
#include "requests/site_pattern.h"

namespace gridkey::requests {
namespace {

const Json& site_list(const Session& session) {
    const Json& data = member(session, "data");
    if (!data.is_array()) abandon("Err: session data is not a site list");
    return data;
}

const std::string& request_body(const CommandContext& context, const char* what) {
    return require_string(member(context.request, "body"), what);
}

Json match_entry(const Json& record) {
    Json entry = Json::object();
    for (const char* name : {"email", "phone", "uid", "username"})
        entry[name] = require_string(member(record, name), std::string("Err: matching site ") + name);
    return entry;
}

}  // namespace

std::string site_derivation_parameters(const Json& record) {
    Json parameters = Json::object();
    parameters["complexity"] = json_text(member(record, "complexity"));
    parameters["length"] = json_text(member(record, "passLength"));
    parameters["pass"] = member(record, "pass");
    parameters["salt"] = require_string(member(record, "salt"), "Err: site salt");
    return json_text(parameters);
}

void find_login(CommandContext& context) {
    context.response = "no_sites";
    std::optional<SitePattern> pattern;
    Json matches = Json::array();
    for (const Json& record : site_list(context.session)) {
        // Compiled once, and only once a record is reached.
        if (!pattern) pattern.emplace(request_body(context, "Err: find_login body"));
        const std::string& url = require_string(member(record, "url"), "Err: site url");
        if (pattern->found_in(url)) matches.push_back(match_entry(record));
    }
    if (!matches.empty()) context.response = json_text(matches);
}

void password_gen(CommandContext& context) {
    for (const Json& record : site_list(context.session)) {
        const std::string& uid = require_string(member(record, "uid"), "Err: site uid");
        if (uid != request_body(context, "Err: password_gen body")) continue;

        const std::string parameters = site_derivation_parameters(record);
        const std::string& hash_two = require_string(member(context.session, "hash_two"), "Err: session hash_two");
        Json answer = Json::object();
        answer["email"] = member(record, "email");
        answer["password"] = pass_gen::site_password(parameters, hash_two);
        answer["phone"] = member(record, "phone");
        answer["username"] = member(record, "username");
        context.response = json_text(answer);
        return;
    }
}

}  // namespace gridkey::requests
