// The command line a Windows helper is started with: each argument must come
// back exactly as given when the child splits its command line.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/windows_command_line.h"

namespace gridkey::platform {
namespace {

// The C runtime's split of the arguments after the program name, as
// Microsoft documents it ("Parsing C command-line arguments"): 2n
// backslashes before a quote give n and the quote opens or closes; 2n+1
// give n and a literal quote; backslashes elsewhere are literal; a quote
// right after a closing quote inside quotes is literal.
std::vector<std::string> split_arguments(const std::string& line) {
    std::size_t at = 0;
    // The program name: up to the next quote if quoted, else the next blank.
    if (line[at] == '"') {
        at = line.find('"', 1) + 1;
    } else {
        at = line.find_first_of(" \t");
    }
    std::vector<std::string> arguments;
    for (;;) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        if (at >= line.size()) return arguments;
        std::string argument;
        bool quoted = false;
        while (at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t'))) {
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == '\\') ++backslashes, ++at;
            if (at < line.size() && line[at] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    argument += '"';
                } else if (quoted && at + 1 < line.size() && line[at + 1] == '"') {
                    argument += '"';
                    ++at;
                } else {
                    quoted = !quoted;
                }
                ++at;
            } else {
                argument.append(backslashes, '\\');
                if (at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t'))) argument += line[at++];
            }
        }
        arguments.push_back(argument);
    }
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::string argument;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"sync-serve", "sync-serve"},
        {R"(C:\store\root)", R"(C:\store\root)"},          // backslashes without a quote stay single
        {"", R"("")"},
        {"with blank", R"("with blank")"},
        {"tab\there", "\"tab\there\""},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\with blank\)", R"("C:\with blank\\")"},      // doubled before the closing quote
        {R"(a\"b)", R"("a\\\"b")"},                         // 2n+1 before an inner quote
        {"Schl\xc3\xbcssel", "Schl\xc3\xbcssel"},           // UTF-8 passes as it is
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windows_command_line(R"(C:\gridkey\gridkey.exe)", {c.argument}),
                  R"("C:\gridkey\gridkey.exe" )" + c.written)
            << c.argument;
    }
}

TEST(WindowsCommandLine, EveryArgumentComesBackAsGiven) {
    const std::vector<std::string> arguments = {
        "sync-serve", R"(C:\Users\Ann Lee\gridkey store\)", "", R"(\\server\share\)", R"(ends in a quote")",
        R"("")", R"(\\\")", R"(a\\b c\\\\"d)", " leading and trailing ", "\xe2\x82\xac \xc3\xa9", R"(\)",
    };
    const std::string line = windows_command_line(R"(C:\Program Files\gridkey\gridkey.exe)", arguments);
    EXPECT_EQ(split_arguments(line), arguments) << line;
}

TEST(WindowsCommandLine, RefusesWhatNoCommandLineCarries) {
    EXPECT_THROW(windows_command_line("gridkey.exe", {std::string("a\0b", 3)}), std::invalid_argument);
    EXPECT_THROW(windows_command_line(R"(C:\odd"name\gridkey.exe)", {}), std::invalid_argument);
}

}  // namespace
}  // namespace gridkey::platform
