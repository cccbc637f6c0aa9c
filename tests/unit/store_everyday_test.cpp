// The everyday store commands below the command line: reading CSV exports,
// fitting a fixed password through the mask, and a failure in the middle of
// an import or a change of cells, which must leave every file as it was and
// the old cells signing in.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "common/utf8.h"
#include "requests/sign_in.h"
#include "store_files.h"
#include "temp_folder.h"
#include "tools/store/account.h"
#include "tools/store/change_cells.h"
#include "tools/store/csv.h"
#include "tools/store/import.h"
#include "tools/store/password_fit.h"
#include "tools/store/root.h"

namespace gridkey::tool {
namespace {

using gridkey::testing::is_profile_replacement;
using gridkey::testing::snapshot;
using gridkey::testing::TempFolder;
using Rows = std::vector<std::vector<std::string>>;

// Keeps only each row's fields and drops its line number, so a case can compare the parse against
// a nested vector literal.
Rows fields_of(const std::vector<CsvRow>& rows) {
    Rows fields;
    for (const CsvRow& row : rows) fields.push_back(row.fields);
    return fields;
}

TEST(Csv, ReadsQuotedFieldsLineEndingsAndBlankLines) {
    const struct {
        const char* text;
        Rows rows;
        std::vector<std::size_t> lines;
    } cases[] = {
        {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"\xEF\xBB\xBFurl\n\nx\n\r\n", {{"url"}, {"x"}}, {1, 3}},
        {"\"a,b\",\"say \"\"hi\"\"\",\n", {{"a,b", "say \"hi\"", ""}}, {1}},
        {"\"two\nlines\",x\ny,z\n", {{"two\nlines", "x"}, {"y", "z"}}, {1, 3}},
        {",\n", {{"", ""}}, {1}},
        {" spaced , kept ", {{" spaced ", " kept "}}, {1}},
    };
    // Fields and line numbers are checked in separate expectations, so a failure shows which of
    // the two went wrong.
    for (const auto& c : cases) {
        const std::vector<CsvRow> rows = read_csv(c.text);
        EXPECT_EQ(fields_of(rows), c.rows) << c.text;
        std::vector<std::size_t> lines;
        for (const CsvRow& row : rows) lines.push_back(row.line);
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

TEST(Csv, RefusesMalformedTextWithItsLine) {
    const struct {
        const char* text;
        std::size_t line;
    } cases[] = {
        {"a\n\"open\nstill open", 2},
        {"a\n\"closed\"x\n", 2},
        {"a\nb\"c\n", 2},
        {"\"x\ny\"z\n", 2},
    };
    for (const auto& c : cases) {
        // ADD_FAILURE, not FAIL, so that one accepted case does not stop the rest from running.
        try {
            read_csv(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const CsvError& error) {
            EXPECT_EQ(error.line, c.line) << c.text << ": " << error.what();
        }
    }
}

TEST(Csv, WrittenLinesReadBack) {
    const std::vector<std::string> fields = {"plain", "a,b", "say \"hi\"", "two\r\nlines", " edge ", "", "é"};
    const std::vector<CsvRow> rows = read_csv(csv_line(fields) + csv_line({"x"}));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].fields, fields);
    EXPECT_EQ(rows[1].line, 3u);  // the line break inside the quotes counts
}

TEST(ImportRows, TakesTheBrowserExportShapesAndOurOwn) {
    const struct {
        const char* text;
        ImportRow row;
    } cases[] = {
        // name,url,username,password,note
        {"name,url,username,password,note\nShop,https://s.example,ann,pw,\"a\nnote\"\n",
         {2, "https://s.example", "ann", "", "", "pw"}},
        // url,username,password,httpRealm,formActionOrigin,guid,timeCreated,...
        {"\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\"\n"
         "\"https://f.example\",\"bo\",\"x,y\",\"\",\"https://f.example\",\"{1}\",\"1700000000000\"\n",
         {2, "https://f.example", "bo", "", "", "x,y"}},
        // What export --passwords writes, with the column names in another case.
        {"URL,Username,Email,Phone,Password\nhttps://o.example,u,e@x,+1,\n", {2, "https://o.example", "u", "e@x", "+1", ""}},
    };
    for (const auto& c : cases) {
        const std::vector<ImportRow> rows = read_import_rows(c.text);
        ASSERT_EQ(rows.size(), 1u) << c.text;
        const ImportRow& row = rows[0];
        // std::tie turns the six members into one tuple on each side, so a single expectation
        // checks the whole row.
        EXPECT_EQ(std::tie(row.line, row.url, row.username, row.email, row.phone, row.password),
                  std::tie(c.row.line, c.row.url, c.row.username, c.row.email, c.row.phone, c.row.password))
            << c.text;
    }
}

TEST(ImportRows, BadRowsAreRefusedWithTheirLine) {
    const struct {
        const char* text;
        std::size_t line;
        const char* says;
    } cases[] = {
        {"", 1, "no header"},
        {"name,username,password\nn,u,p\n", 1, "no url"},
        {"url,username\nu,n\n", 1, "no password"},
        {"url,URL,password\na,b,c\n", 1, "twice"},
        {"url,password\n\"a\nb\",p\nc,p,extra\n", 4, "3 fields"},
        {"url,password\n,p\n", 2, "no url"},
        {"url,password\nu,\xFF\n", 2, "UTF-8"},
    };
    for (const auto& c : cases) {
        try {
            read_import_rows(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const CsvError& error) {
            EXPECT_EQ(error.line, c.line) << c.text << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

// A record as opened, with the current and the previous settings.
Json record(std::int64_t complexity, std::uint64_t length, const std::string& salt = "a-salt") {
    // The previous-settings members copy the current ones and also hold the mask "0", so a test
    // can see that fitting one member leaves the other untouched.
    return Json{{"uid", "u"}, {"passLength", length}, {"complexity", complexity}, {"pass", "0"}, {"salt", salt},
                {"passLengthOld", length}, {"complexityOld", complexity}, {"passOld", "0"}, {"saltOld", salt}};
}

// A hash_two that holds non-ASCII characters, so that the derivation runs over multi-byte text.
const std::string kHashTwo = "\u4e2d\u6587 hash two";

// The cases take passwords shorter and longer than the record's length, 128 characters against a
// length of 4, 64 characters at complexity 3, a character outside the Basic Multilingual Plane (a
// surrogate pair in UTF-16), and the empty password. After fitting, the service's own derivation
// over the record must yield exactly the wanted password while the complexity stays as it was.
TEST(PasswordFit, ReachesTheWantedPasswordWithTheServicesDerivation) {
    const std::string long_ascii(128, 'p');
    const struct {
        std::int64_t complexity;
        std::uint64_t length;
        std::string password;
    } cases[] = {
        {1, 20, "short"},
        {1, 20, "longer than the twenty characters derived"},
        {1, 4, long_ascii},
        {2, 128, "two"},
        {3, 20, "\u00e9t\u00e9 \u00fcber \u0100\u4e2d"},
        {3, 2, std::string(64, 'z')},
        {1, 20, "smile \U0001F600 pair"},
        {1, 20, ""},
    };
    for (const auto& c : cases) {
        Json site = record(c.complexity, c.length);
        fit_password(site, kCurrentPassword, c.password, kHashTwo);
        EXPECT_EQ(site_password_of(site, kCurrentPassword, kHashTwo), c.password) << c.password;
        EXPECT_EQ(site["complexity"], c.complexity);
        EXPECT_GE(site["passLength"].get<std::uint64_t>(), c.length);  // grown where needed, never cut
        EXPECT_EQ(site["passOld"], "0") << "the previous settings are another password's";
    }
}

// Fitting the previous member writes only the previous settings: the current mask is still "0".
TEST(PasswordFit, PreviousMembersFitOnTheirOwn) {
    Json site = record(3, 30);
    fit_password(site, kPreviousPassword, "before", kHashTwo);
    EXPECT_EQ(site_password_of(site, kPreviousPassword, kHashTwo), "before");
    EXPECT_EQ(site["pass"], "0");
}

TEST(PasswordFit, AMaskThatWouldReadAsNoMaskGetsAFreshSalt) {
    Json site = record(1, 1);
    const std::u16string derived = utf8_to_utf16(*site_password_of(site, kCurrentPassword, kHashTwo));
    // The one-character password whose mask over this salt is exactly "0".
    const std::string password = *utf16_to_utf8(std::u16string(1, static_cast<char16_t>(derived[0] ^ u'0')));
    // A stored mask of "0" reads as no mask, so keeping the salt would make the record derive its
    // plain password again. fit_password has to pick a new salt, which gives a different derived
    // character and so a mask other than "0" that still yields the wanted password.
    fit_password(site, kCurrentPassword, password, kHashTwo);
    EXPECT_NE(site["salt"], "a-salt");
    EXPECT_NE(site["pass"], "0");
    EXPECT_EQ(site_password_of(site, kCurrentPassword, kHashTwo), password);
}

// 129 characters exceed the limit of 128 at complexity 1, and 65 exceed the limit of 64 at
// complexity 3. With Length::fixed a 30-character password is refused rather than the length of 20
// being grown. The lone lead byte 0xC3 is not UTF-8. Each refusal has to come before any member of
// the record is written.
TEST(PasswordFit, RefusesWhatNoSitePasswordHoldsAndLeavesTheRecord) {
    const struct {
        std::int64_t complexity;
        std::string password;
        Length length;
        const char* says;
    } cases[] = {
        {1, std::string(129, 'x'), Length::may_grow, "longer than the longest"},
        {3, std::string(65, 'x'), Length::may_grow, "longer than the longest"},
        {1, std::string(30, 'x'), Length::fixed, "at least 30"},
        {1, "\xC3", Length::may_grow, "UTF-8"},
    };
    for (const auto& c : cases) {
        Json site = record(c.complexity, 20);
        // A copy taken before the call, so the whole record can be compared afterwards.
        const Json before = site;
        try {
            fit_password(site, kCurrentPassword, c.password, kHashTwo, c.length);
            ADD_FAILURE() << "fitted: " << c.password;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
        // Checked outside the try as well, so a fit that wrongly succeeded is also caught if it
        // altered the record.
        EXPECT_EQ(site, before);
    }
}

// ---- a failure in the middle of a change ------------------------------------------------------------------------

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Fails the step that replaces the profile: the site list has been replaced
// by then, so the change is half made and has to be undone.
StepHook fail_at_profile() {
    // The change calls the hook with the name of each step; a throw ends the change at that step,
    // as a real failure there would.
    return [](const std::string& step) {
        if (is_profile_replacement(step)) throw Failure("injected failure");
    };
}

// A fresh store holding account "acct" on grid 2 with the cells {3, 1} and one imported site. Both
// members are constructed before the constructor body runs, so the body can use the folder and the
// cells.
struct Account {
    TempFolder root;
    const std::vector<std::uint64_t> cells = {3, 1};
    Account() {
        init_store(root.path());
        NewAccount account;
        account.root = root.path();
        account.id = "acct";
        account.grid = 2;
        account.cells = cells;
        add_account(account);
        import_sites(access(), cells, read_import_rows("url,password\nhttps://one.example,first\n"));
    }
    // Names only the root and the account; the change commands take the cells as a separate
    // argument.
    AccountAccess access() const {
        AccountAccess access;
        access.root = root.path();
        access.id = "acct";
        return access;
    }
    // Returns the raw answer text, so an opened account and the answer "incorrect" can be compared
    // as plain strings.
    std::string sign_in(const std::vector<std::uint64_t>& picks) const {
        return requests::sign_in(root.path(), "acct", Json{{"folder", kDefaultFolder}, {"pass", picks}}).answer;
    }
};

// The transaction undoes what it did and says so.
template <typename Change>
void expect_refused(Change change) {
    // The message has to carry both the cause and the assurance that the change was undone, so the
    // test sees the failure reported and the rollback announced together.
    try {
        change();
        ADD_FAILURE() << "the failure was not reported";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("injected failure; nothing was changed"), std::string::npos)
            << error.what();
    }
}

// Every file has to be byte for byte as before, and the old cells have to give the same sign-in
// answer as before the change.
void expect_nothing_changed(const Account& account, const std::map<std::string, std::string>& before,
                            const std::string& signed_in) {
    EXPECT_EQ(snapshot(account.root.path()), before);
    EXPECT_EQ(account.sign_in(account.cells), signed_in);
}

TEST(StoreChangeFailure, ImportFailingHalfWayLeavesTheStoreAsItWas) {
    const Account account;
    const auto before = snapshot(account.root.path());
    const std::string signed_in = account.sign_in(account.cells);
    // Without this guard a fixture that never opened would make "still opens the same way" hold
    // trivially.
    ASSERT_NE(signed_in, "incorrect");
    const auto rows = read_import_rows("url,password\nhttps://two.example,second\n");
    // The import fails at the profile step after the site list has already been replaced, so
    // passing needs the list to be restored.
    expect_refused([&] { import_sites(account.access(), account.cells, rows, fail_at_profile()); });
    expect_nothing_changed(account, before, signed_in);
}

TEST(StoreChangeFailure, ChangeOfCellsFailingHalfWayLeavesTheOldCellsSigningIn) {
    const Account account;
    const auto before = snapshot(account.root.path());
    const std::string signed_in = account.sign_in(account.cells);
    expect_refused([&] { change_cells(account.access(), account.cells, {0, 2}, fail_at_profile()); });
    expect_nothing_changed(account, before, signed_in);
    // The new cells must not open either: a half-switched account would let them in.
    EXPECT_EQ(account.sign_in({0, 2}), "incorrect");
}

}  // namespace
}  // namespace gridkey::tool
