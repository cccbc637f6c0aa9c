/*
 * Tests how wire_text lays out a Response for HTTP/1.0 and 1.1, that add_default_header adds the
 * cross-origin header only when no header of that name is present, and the text http_date gives.
 */
#include <string>

#include <gtest/gtest.h>

#include "shell/http_date.h"
#include "shell/response.h"

namespace gridkey::shell {
namespace {

constexpr const char* kDate = "Thu, 17 Dec 2026 01:05:18 GMT";

TEST(Response, WireTextPerVersionAndKeepAlive) {
    const struct {
        int version;
        bool keep_alive;
        std::string connection_line;
    } cases[] = {
        {11, true, ""},
        {11, false, "connection: close\r\n"},
        {10, true, "connection: keep-alive\r\n"},
        {10, false, ""},
    };
    for (const auto& c : cases) {
        Response response{200, {{"Access-Control-Allow-Origin", "*"}}, "body"};
        // Header names come out in lower case, content-length is counted from the body ("body"
        // gives 4), and date follows the given headers.
        EXPECT_EQ(wire_text(response, c.version, c.keep_alive, kDate),
                  std::string(c.version == 10 ? "HTTP/1.0" : "HTTP/1.1") +
                      " 200 OK\r\naccess-control-allow-origin: *\r\ncontent-length: 4\r\ndate: " + kDate + "\r\n" +
                      c.connection_line + "\r\nbody");
    }
}

TEST(Response, DefaultHeaderIsNeverAddedTwice) {
    Response plain = empty_response(404);
    add_default_header(plain);
    add_default_header(plain);
    ASSERT_EQ(plain.headers.size(), 1u);
    EXPECT_EQ(plain.headers[0].first, "access-control-allow-origin");
    EXPECT_EQ(plain.headers[0].second, "*");

    // The name match ignores case, and the existing value stays.
    Response own{200, {{"Access-Control-ALLOW-Origin", "x"}}, ""};
    add_default_header(own);
    ASSERT_EQ(own.headers.size(), 1u);
    EXPECT_EQ(own.headers[0].second, "x");

    Response cors = cross_origin_answer();
    add_default_header(cors);
    EXPECT_EQ(cors.headers.size(), 3u);
}

TEST(HttpDate, ImfFixdate) {
    EXPECT_EQ(http_date(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(http_date(1'797'469'518), kDate);
    EXPECT_EQ(http_date(951'782'400), "Tue, 29 Feb 2000 00:00:00 GMT");
}

}  // namespace
}  // namespace gridkey::shell
