#include "platform/local_time.h"

#include <array>
#include <charconv>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {

namespace {

constexpr std::array<const char*, 7> kDays = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};

// The conversions after "%", "%E" and "%O" that are written here.
constexpr std::string_view kPlain = "aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%";
constexpr std::string_view kAfterE = "cCxXyY";
constexpr std::string_view kAfterO = "deHImMSuUVwWy";

// The conversion that begins at format[at] (just after its "%"): its letter (the modifier
// skipped) and its length; the letter is 0 when there is none this program writes.
struct Conversion {
    char letter = 0;
    std::size_t length = 0;
};

Conversion conversion_at(std::string_view format, std::size_t at) {
    if (at >= format.size()) return {};
    const char first = format[at];
    if ((first == 'E' || first == 'O') && at + 1 < format.size()) {
        const char second = format[at + 1];
        const std::string_view allowed = first == 'E' ? kAfterE : kAfterO;
        return {allowed.find(second) != std::string_view::npos ? second : char{0}, 2};
    }
    return {kPlain.find(first) != std::string_view::npos ? first : char{0}, 1};
}

// The text of a refused conversion for a message: "%" and what follows it up to and with its
// letter, a character beyond ASCII taken whole.
std::string refused(std::string_view format, std::size_t percent) {
    // Modifiers, flags and widths of one C library or another ("%Ed", "%#d", "%-d", "%10Y").
    constexpr std::string_view kBeforeLetter = "EO#-_0^+123456789";
    std::size_t end = percent + 1;
    while (end < format.size() && kBeforeLetter.find(format[end]) != std::string_view::npos) ++end;
    if (end < format.size()) {
        ++end;
        while (end < format.size() && (static_cast<unsigned char>(format[end]) & 0xC0) == 0x80) ++end;
    }
    return std::string(format.substr(percent, end - percent));
}

bool is_leap(long year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days since the Monday that begins the first ISO week (the one holding the year's first
// Thursday) of the year of `yday`; negative in the last week of the year before.
int iso_week_days(int yday, int wday) {
    constexpr int kLongAgo = (366 / 7 + 2) * 7;  // keeps the remainder below non-negative
    return yday - (yday - wday + 4 + kLongAgo) % 7 + 3;
}

struct IsoWeek {
    long year;
    int week;
};

IsoWeek iso_week(const std::tm& parts) {
    long year = parts.tm_year + 1900L;
    int days = iso_week_days(parts.tm_yday, parts.tm_wday);
    if (days < 0) {
        --year;
        days = iso_week_days(parts.tm_yday + (is_leap(year) ? 366 : 365), parts.tm_wday);
    } else {
        const int next = iso_week_days(parts.tm_yday - (is_leap(year) ? 366 : 365), parts.tm_wday);
        if (next >= 0) {
            ++year;
            days = next;
        }
    }
    return {year, days / 7 + 1};
}

// `value` in decimal, padded on the left with `pad` to `width` characters (its sign included).
void number(std::string& out, long value, int width, char pad = '0') {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value < 0 ? -value : value).ptr;
    const auto length = static_cast<int>(written - digits);
    if (value < 0) out += '-';
    for (int i = length + (value < 0 ? 1 : 0); i < width; ++i) out += pad;
    out.append(digits, written);
}

const char* name_of(const std::array<const char*, 7>& names, int index) {
    return index >= 0 && index < 7 ? names[static_cast<std::size_t>(index)] : "?";
}
const char* name_of(const std::array<const char*, 12>& names, int index) {
    return index >= 0 && index < 12 ? names[static_cast<std::size_t>(index)] : "?";
}

void write(std::string& out, const LocalTime& time, std::string_view format);

void write_conversion(std::string& out, const LocalTime& time, char letter) {
    const std::tm& t = time.parts;
    const long year = t.tm_year + 1900L;
    switch (letter) {
    case 'a': out.append(name_of(kDays, t.tm_wday), 3); break;
    case 'A': out += name_of(kDays, t.tm_wday); break;
    case 'b':
    case 'h': out.append(name_of(kMonths, t.tm_mon), 3); break;
    case 'B': out += name_of(kMonths, t.tm_mon); break;
    case 'c': write(out, time, "%a %b %e %H:%M:%S %Y"); break;
    case 'C': number(out, year / 100, 2); break;
    case 'd': number(out, t.tm_mday, 2); break;
    case 'D':
    case 'x': write(out, time, "%m/%d/%y"); break;
    case 'e': number(out, t.tm_mday, 2, ' '); break;
    case 'F': write(out, time, "%Y-%m-%d"); break;
    case 'g': number(out, (iso_week(t).year % 100 + 100) % 100, 2); break;
    case 'G': number(out, iso_week(t).year, 0); break;
    case 'H': number(out, t.tm_hour, 2); break;
    case 'I': number(out, t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12, 2); break;
    case 'j': number(out, t.tm_yday + 1, 3); break;
    case 'm': number(out, t.tm_mon + 1, 2); break;
    case 'M': number(out, t.tm_min, 2); break;
    case 'n': out += '\n'; break;
    case 'p': out += t.tm_hour < 12 ? "AM" : "PM"; break;
    case 'r': write(out, time, "%I:%M:%S %p"); break;
    case 'R': write(out, time, "%H:%M"); break;
    case 'S': number(out, t.tm_sec, 2); break;
    case 't': out += '\t'; break;
    case 'T':
    case 'X': write(out, time, "%H:%M:%S"); break;
    case 'u': number(out, t.tm_wday == 0 ? 7 : t.tm_wday, 1); break;
    case 'U': number(out, (t.tm_yday + 7 - t.tm_wday) / 7, 2); break;
    case 'V': number(out, iso_week(t).week, 2); break;
    case 'w': number(out, t.tm_wday, 1); break;
    case 'W': number(out, (t.tm_yday + 7 - (t.tm_wday + 6) % 7) / 7, 2); break;
    case 'y': number(out, (year % 100 + 100) % 100, 2); break;
    case 'Y': number(out, year, 0); break;
    case 'z': {
        const long minutes = (time.utc_offset_seconds < 0 ? -time.utc_offset_seconds : time.utc_offset_seconds) / 60;
        out += time.utc_offset_seconds < 0 ? '-' : '+';
        number(out, minutes / 60, 2);
        number(out, minutes % 60, 2);
        break;
    }
    case 'Z': out += time.zone_name; break;
    case '%': out += '%'; break;
    default: throw std::invalid_argument("not a date conversion");
    }
}

void write(std::string& out, const LocalTime& time, std::string_view format) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        const Conversion conversion = conversion_at(format, i + 1);
        if (!conversion.letter) throw std::invalid_argument("date format " + refused(format, i) + " is refused");
        write_conversion(out, time, conversion.letter);
        i += conversion.length;
    }
}

#ifdef _WIN32
std::string utf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    }
    return out;
}
#endif

}  // namespace

LocalTime local_time(std::time_t time) {
    LocalTime local;
#ifdef _WIN32
    localtime_s(&local.parts, &time);
    // The local parts read as UTC are ahead of the moment by the zone's offset.
    std::tm parts = local.parts;
    local.utc_offset_seconds = static_cast<long>(_mkgmtime(&parts) - time);
    // The zone's name as Windows gives it (UTF-16, possibly localised), from a format that
    // the C runtime takes on every version.
    wchar_t zone[128];
    const std::size_t length = wcsftime(zone, sizeof zone / sizeof zone[0], L"%Z", &local.parts);
    local.zone_name = utf8(std::wstring_view(zone, length));
#else
    localtime_r(&time, &local.parts);
    local.utc_offset_seconds = local.parts.tm_gmtoff;
    if (local.parts.tm_zone) local.zone_name = local.parts.tm_zone;
#endif
    return local;
}

std::optional<std::string> date_format_error(std::string_view format) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (i + 1 == format.size()) return "a % at the end needs a conversion after it (%% writes a %)";
        const Conversion conversion = conversion_at(format, i + 1);
        if (!conversion.letter) return refused(format, i) + " is not a date conversion this program writes";
        i += conversion.length;
    }
    return std::nullopt;
}

std::string format_date(const LocalTime& time, std::string_view format) {
    std::string out;
    write(out, time, format);
    return out;
}

}  // namespace platform
