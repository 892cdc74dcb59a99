// The log's time stamps: the same text for a format on every platform (this suite runs here and,
// built for Windows, under Wine), the formats refused before any record is written, and the
// local time's offset and zone as the system gives them.
#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>
#include <string>

#ifndef _WIN32
#include <clocale>
#endif

namespace {

// A broken-down time as the C library would give it (weekday and day of the year included).
platform::LocalTime at(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // Day of the week and of the year from the calendar alone (no time zone involved).
    static const int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    parts.tm_yday = kBefore[month - 1] + day - 1 + (leap && month > 2 ? 1 : 0);
    const int y = month < 3 ? year - 1 : year;
    static const int kShift[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    parts.tm_wday = (y + y / 4 - y / 100 + y / 400 + kShift[month - 1] + day) % 7;
    return {.parts = parts, .utc_offset_seconds = 9 * 3600, .zone_name = "JST"};
}

TEST(LocalTime, EveryConversionGivesItsText) {
    // Thursday 17 December 2026, 08:05:09.
    const platform::LocalTime morning = at(2026, 12, 17, 8, 5, 9);
    const platform::LocalTime evening = at(2026, 12, 17, 20, 5, 9);
    const struct {
        const char* format;
        const char* text;
    } cases[] = {
        {"%Y/%m/%d %H:%M:%S", "2026/12/17 08:05:09"},
        {"%a %A %b %B %h", "Thu Thursday Dec December Dec"},
        {"%c", "Thu Dec 17 08:05:09 2026"},
        {"%C %y %D %F", "20 26 12/17/26 2026-12-17"},
        {"%e|%j|%u|%w", "17|351|4|4"},
        {"%I %p %r %R %T", "08 AM 08:05:09 AM 08:05 08:05:09"},
        {"%x %X", "12/17/26 08:05:09"},
        {"%U %W %V %G %g", "50 50 51 2026 26"},
        {"%z %Z", "+0900 JST"},
        {"a%nb%tc%%d", "a\nb\tc%d"},
        {"%Ec|%EC|%Ex|%EX|%Ey|%EY", "Thu Dec 17 08:05:09 2026|20|12/17/26|08:05:09|26|2026"},
        {"%Od %Oe %OH %OI %Om %OM %OS %Ou %OU %OV %Ow %OW %Oy", "17 17 08 08 12 05 09 4 50 51 4 50 26"},
        {"日付 %Y年%m月%d日", "日付 2026年12月17日"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_FALSE(platform::date_format_error(c.format).has_value());
        EXPECT_EQ(platform::format_date(morning, c.format), c.text);
    }
    EXPECT_EQ(platform::format_date(evening, "%I %p %r"), "08 PM 08:05:09 PM");
    EXPECT_EQ(platform::format_date(at(2026, 12, 17, 0, 0, 0), "%I %p"), "12 AM");
    EXPECT_EQ(platform::format_date(at(2026, 12, 17, 12, 0, 0), "%I %p"), "12 PM");
    EXPECT_EQ(platform::format_date(at(2026, 3, 5, 1, 2, 3), "%e|%d"), " 5|05");
    platform::LocalTime west = morning;
    west.utc_offset_seconds = -(3 * 3600 + 30 * 60);
    EXPECT_EQ(platform::format_date(west, "%z"), "-0330");
}

// Weeks at the turn of the year, where the week-based year and the calendar year part.
TEST(LocalTime, WeeksAtTheTurnOfTheYear) {
    const struct {
        int year, month, day;
        const char* text;  // "%G %g %V %U %W %j %a"
    } cases[] = {
        {2021, 1, 1, "2020 20 53 00 00 001 Fri"},   {2021, 1, 4, "2021 21 01 01 01 004 Mon"},
        {2024, 12, 30, "2025 25 01 52 53 365 Mon"}, {2024, 12, 31, "2025 25 01 52 53 366 Tue"},
        {2026, 1, 1, "2026 26 01 00 00 001 Thu"},   {2027, 1, 3, "2026 26 53 01 00 003 Sun"},
        {2000, 2, 29, "2000 00 09 09 09 060 Tue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
        EXPECT_EQ(platform::format_date(at(c.year, c.month, c.day, 12, 0, 0), "%G %g %V %U %W %j %a"), c.text);
    }
}

TEST(LocalTime, FormatsNotWrittenOnEveryPlatformAreRefused) {
    const struct {
        const char* format;
        const char* named;  // what the message names
    } cases[] = {
        {"%Q", "%Q"},        {"%Y/%m/%d %", "at the end"},
        {"%", "at the end"}, {"%Eq", "%Eq"},
        {"%Ed", "%Ed"},      {"%E", "%E"},
        {"%Oz", "%Oz"},      {"%#d", "%#d"},
        {"%#", "%#"},        {"%-d", "%-d"},
        {"%10Y", "%10Y"},      {"%s", "%s"},
        {"%P", "%P"},        {"%k", "%k"},
        {"%日", "%日"},      {"%H:%M %Q later", "%Q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const auto problem = platform::date_format_error(c.format);
        ASSERT_TRUE(problem.has_value());
        EXPECT_NE(problem->find(c.named), std::string::npos) << *problem;
        EXPECT_THROW(platform::format_date(at(2026, 12, 17, 8, 5, 9), c.format), std::invalid_argument);
    }
}

// The local time of a moment: its parts less the zone's offset are the moment's UTC parts.
TEST(LocalTime, OffsetLeadsBackToUtc) {
    for (const std::time_t moment : {std::time_t{0} + 86400 * 365, std::time_t{1781688309}, std::time(nullptr)}) {
        SCOPED_TRACE(static_cast<long long>(moment));
        platform::LocalTime local = platform::local_time(moment);
        std::tm utc{};
#ifdef _WIN32
        gmtime_s(&utc, &moment);
        const std::time_t local_as_utc = _mkgmtime(&local.parts);
#else
        gmtime_r(&moment, &utc);
        const std::time_t local_as_utc = timegm(&local.parts);
#endif
        EXPECT_EQ(local_as_utc - local.utc_offset_seconds, moment);
        EXPECT_EQ(local.utc_offset_seconds % 60, 0);
        const std::string zone = platform::format_date(local, "%Z");
        EXPECT_EQ(zone, local.zone_name);
    }
}

#ifndef _WIN32
// Here the C library's strftime in the C locale is a second opinion on every conversion.
TEST(LocalTime, SameTextAsTheCLibraryInTheCLocale) {
    ASSERT_NE(std::setlocale(LC_TIME, "C"), nullptr);
    const char* formats[] = {"%a %A %b %B %h",
                             "%c",
                             "%C %y %D %F %x",
                             "%e %j %u %w",
                             "%H %I %M %S %p %r %R %T %X",
                             "%U %W %V %G %g",
                             "%Ec %EC %Ex %EX %Ey %EY",
                             "%Od %Oe %OH %OI %Om %OM %OS %Ou %OU %OV %Ow %OW %Oy",
                             "%z"};
    // A day of each weekday and month, the turns of several years, and leap days.
    for (std::time_t moment = 946684800; moment < 946684800 + 10LL * 366 * 86400; moment += 86400 * 7 + 3600 * 5 + 61) {
        std::tm parts{};
        gmtime_r(&moment, &parts);
        const platform::LocalTime time{.parts = parts, .utc_offset_seconds = 0, .zone_name = "UTC"};
        for (const char* format : formats) {
            char expected[256];
            const std::size_t length = std::strftime(expected, sizeof expected, format, &parts);
            ASSERT_EQ(platform::format_date(time, format), std::string(expected, length)) << format << " at " << moment;
        }
    }
}
#endif

}  // namespace
