#include "tools/store/password_fit.h"

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "common/utf8.h"
#include "tools/store/site.h"

namespace gridkey::tool {
namespace {

// A length past the end of every derived text: 128 hexadecimal digits, or
// the 64 characters of complexity 3 in at most 128 bytes.
constexpr std::uint64_t kWholeText = 128;

// A mask reads as "0" for one password in some tens of one unit long; each
// fresh salt is a new chance.
constexpr int kSaltDraws = 16;

// The derived text at its longest (pass "0"), or nullopt when the settings
// give none.
std::optional<std::u16string> whole_text(Json probe, const PasswordMembers& members, const std::string& hash_two) {
    probe[members.length] = kWholeText;
    probe[members.pass] = "0";
    const std::optional<std::string> whole = site_password_of(probe, members, hash_two);
    if (!whole) return std::nullopt;
    return utf8_to_utf16(*whole);
}

// The length at which the derived text has exactly `units` UTF-16 units.
// Derived texts hold no surrogates, so the cut falls between characters; its
// UTF-8 length is the length (in bytes for complexity 3).
std::uint64_t length_for(const std::u16string& whole, std::size_t units) {
    return utf16_to_utf8(std::u16string_view(whole).substr(0, units))->size();
}

std::optional<std::string> mask_for(const std::string& derived, const std::u16string& wanted) {
    std::u16string mask = utf8_to_utf16(derived).substr(0, wanted.size());
    for (std::size_t i = 0; i < wanted.size(); ++i) mask[i] ^= wanted[i];
    return utf16_to_utf8(mask);
}

}  // namespace

void fit_password(Json& record, const PasswordMembers& members, std::string_view password,
                  const std::string& hash_two, Length length) {
    if (!is_valid_utf8(password)) throw std::runtime_error("the password is not UTF-8 text");
    Json fitted = record;
    const std::u16string wanted = utf8_to_utf16(password);
    for (int draw = 0; draw < kSaltDraws; ++draw) {
        if (draw > 0) fitted[members.salt] = fresh_site_salt();
        fitted[members.pass] = "0";
        std::optional<std::string> derived = site_password_of(fitted, members, hash_two);
        if (!derived || utf8_to_utf16(*derived).size() < wanted.size()) {
            const std::optional<std::u16string> whole = whole_text(fitted, members, hash_two);
            if (!whole) throw std::runtime_error("the site's settings give no password");
            if (whole->size() < wanted.size()) {
                throw std::runtime_error("a password of " + std::to_string(wanted.size()) +
                                         " characters is longer than the longest site password (" +
                                         std::to_string(whole->size()) + " characters at complexity " +
                                         json_text(member(fitted, members.complexity)) + ")");
            }
            const std::uint64_t shortest = length_for(*whole, wanted.size());
            if (length == Length::fixed) {
                throw std::runtime_error("this password needs a length of at least " + std::to_string(shortest));
            }
            fitted[members.length] = shortest;
            derived = site_password_of(fitted, members, hash_two);
            if (!derived) throw std::runtime_error("the site's settings give no password");
        }
        // The empty mask gives the empty password.
        const std::optional<std::string> mask = mask_for(*derived, wanted);
        if (!mask || *mask == "0") continue;
        fitted[members.pass] = *mask;
        if (site_password_of(fitted, members, hash_two) != password) {
            throw std::runtime_error("the computed mask does not give the password");
        }
        record = std::move(fitted);
        return;
    }
    throw std::runtime_error("no mask over this site's derived passwords gives this password");
}

}  // namespace gridkey::tool
