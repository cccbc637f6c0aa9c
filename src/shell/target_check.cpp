/*
 * Walks the target once: path bytes up to "?" or "#", then query bytes up to "#". It returns views
 * of the text it scanned.
 */
#include "shell/target_check.h"

#include "common/wire.h"

namespace gridkey::shell {
namespace {

bool allowed_in_path(unsigned char c) {
    return c == 0x21 || c == 0x22 || (c >= 0x24 && c <= 0x3B) || c == 0x3D || (c >= 0x40 && c <= 0x5F) ||
           (c >= 0x61 && c <= 0x7A) || c == 0x7B || c == 0x7C || c == 0x7D || c == 0x7E;
}


}  // namespace

std::optional<CheckedTarget> check_target(std::string_view raw) {
    std::size_t i = 0;
    for (; i < raw.size(); ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (c == '?' || c == '#') break;
        if (!allowed_in_path(c)) return std::nullopt;
    }
    const std::size_t path_end = i;
    if (i < raw.size() && raw[i] == '?') {
        for (++i; i < raw.size(); ++i) {
            const auto c = static_cast<unsigned char>(raw[i]);
            if (c == '#') break;
            if (!allowed_in_query(c)) return std::nullopt;
        }
    }
    // For "/x?y#z" the path is "/x" and the target "/x?y". For "/x#y?z" both are "/x", because the
    // "?" lies in the dropped part.
    return CheckedTarget{raw.substr(0, path_end), raw.substr(0, i)};
}

}  // namespace gridkey::shell
