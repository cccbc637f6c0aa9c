// Cell positions as users type them at the prompt or pipe them in.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

#include "tools/store/secret_input.h"

namespace gridkey::tool {
namespace {

// Each row pairs typed text with the positions parse_cell_positions must return, or with nullopt
// when it must throw std::runtime_error. Blanks and tabs around a number are accepted. Empty
// fields, a trailing comma, signs, hex and a blank inside a number are refused. The top of
// std::uint64_t is pinned: 18446744073709551615 is accepted, and one more overflows and is
// refused.
TEST(SecretInput, CellPositionsTable) {
    using Cells = std::optional<std::vector<std::uint64_t>>;  // nullopt: refused
    struct Case {
        const char* text;
        Cells cells;
    };
    const Case cases[] = {
        {"3,17,42", std::vector<std::uint64_t>{3, 17, 42}},
        {" 3 ,\t17, 42 ", std::vector<std::uint64_t>{3, 17, 42}},
        {"0", std::vector<std::uint64_t>{0}},
        {"7,7", std::vector<std::uint64_t>{7, 7}},  // taken as typed; the account checks them
        {"18446744073709551615", std::vector<std::uint64_t>{18446744073709551615u}},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"1,,2", std::nullopt},
        {"1,", std::nullopt},
        {"1,a", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {"1 2", std::nullopt},
        {"0x10", std::nullopt},
        {"18446744073709551616", std::nullopt},
    };
    for (const Case& c : cases) {
        // All rows run inside one test, so each failure is labelled with the input that caused it.
        SCOPED_TRACE(c.text);
        if (c.cells) {
            EXPECT_EQ(parse_cell_positions(c.text), *c.cells);
        } else {
            EXPECT_THROW(parse_cell_positions(c.text), std::runtime_error);
        }
    }
}

}  // namespace
}  // namespace gridkey::tool
