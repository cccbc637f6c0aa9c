/*
 * Formats a time_t as an IMF-fixdate by splitting it with std::chrono into a civil date and a time
 * of day, and caches one formatted text per thread.
 */
#include "shell/http_date.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

namespace gridkey::shell {

std::string http_date(std::time_t when) {
    using namespace std::chrono;
    const sys_seconds instant{seconds{when}};
    // floor rather than truncation keeps the time of day non-negative for instants before 1970.
    const sys_days day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{instant - day};
    // Day and month names are fixed English words, independent of locale.
    constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<char, 40> text{};
    // c_encoding gives 0 for Sunday, matching kDays' order; months count from 1, hence the minus
    // one.
    std::snprintf(text.data(), text.size(), "%s, %02u %s %04d %02d:%02d:%02d GMT",
                  kDays[weekday{day}.c_encoding()], static_cast<unsigned>(date.day()),
                  kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text.data();
}

// Plain per-thread storage, no destructor: with mingw-w64 a thread_local
// object's destructor can run on storage already freed.
std::string_view current_http_date() {
    thread_local std::time_t formatted_at = -1;
    thread_local std::array<char, 40> text{};
    thread_local std::size_t length = 0;
    const std::time_t now = std::time(nullptr);
    // Within the same second the cached text is reused; the first call finds formatted_at at -1
    // and formats.
    if (now != formatted_at) {
        const std::string formatted = http_date(now);
        length = std::min(formatted.size(), text.size());
        std::copy_n(formatted.data(), length, text.data());
        formatted_at = now;
    }
    // The view points into thread-local storage, so this thread's next call in a later second
    // overwrites what it shows.
    return {text.data(), length};
}

}  // namespace gridkey::shell
