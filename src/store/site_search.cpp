/*
 * Walks an opened site list in order and returns the positions of the records whose url the
 * pattern finds. The pattern is compiled only when the first record is reached, so an empty list
 * never compiles it and never abandons. Every url is type-checked before it is searched, but the
 * contact members are checked only on records that match.
 */
#include "store/site_search.h"

#include <optional>
#include <string>

#include "common/abandoned.h"
#include "store/site_pattern.h"

namespace gridkey::store {

std::vector<std::size_t> find_sites(const SiteList& list, std::string_view pattern) {
    std::vector<std::size_t> found;
    std::optional<SitePattern> compiled;
    std::string scratch;
    for (std::size_t i = 0; i < list.records.size(); ++i) {
        const SiteRecord& record = list.records[i];
        if (!compiled) compiled.emplace(pattern);
        if (!member_is_string(list, record.url)) abandon("Err: site url is not a string");
        if (!compiled->found_in(member_string(list, record.url, scratch))) continue;
        // Only matching records get these checks, so a non-string email on a record the pattern
        // skips is never reported.
        for (const auto& [name, span] : {std::pair{"email", record.email}, std::pair{"phone", record.phone},
                                         std::pair{"uid", record.uid}, std::pair{"username", record.username}}) {
            if (!member_is_string(list, span)) abandon(std::string("Err: matching site ") + name + " is not a string");
        }
        found.push_back(i);
    }
    return found;
}

}  // namespace gridkey::store
