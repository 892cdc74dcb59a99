#pragma once
// Time stamps of the log: the local time of a moment, written by a strftime-style format.
// The program writes the conversions itself, so a format gives the same text on every
// platform and never reaches a C runtime that ends the process on a conversion it does not
// know (Microsoft's) or answers in the ANSI code page. Names are the C locale's (English).

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A moment in the local time zone.
struct LocalTime {
    std::tm parts{};
    long utc_offset_seconds = 0;  // east of UTC
    std::string zone_name;        // UTF-8, e.g. "JST" or "Tokyo Standard Time"
};

// The local time of `time`.
LocalTime local_time(std::time_t time);

// What is wrong with `format` as a date format, or nothing when every "%" begins one of the
// conversions written here: %a %A %b %B %c %C %d %D %e %F %g %G %h %H %I %j %m %M %n %p %r
// %R %S %t %T %u %U %V %w %W %x %X %y %Y %z %Z %%, and the C locale's alternative forms
// %Ec %EC %Ex %EX %Ey %EY %Od %Oe %OH %OI %Om %OM %OS %Ou %OU %OV %Ow %OW %Oy (the same text).
std::optional<std::string> date_format_error(std::string_view format);

// `time` written by `format`, as UTF-8; `format` must be one that date_format_error() accepts
// (throws std::invalid_argument otherwise).
std::string format_date(const LocalTime& time, std::string_view format);

}  // namespace platform
