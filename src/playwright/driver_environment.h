#pragma once
// The driver's environment: ours (PLAYWRIGHT_BROWSERS_PATH included) with a few variables of
// the client's set in place of any we have of the same name. PW_LANG_NAME names a language
// other than javascript, which makes page text with lone surrogates arrive as U+FFFD instead
// of escapes the JSON parser cannot take; the temporary-folder variables point at the
// driver's own folder. One rule for both platforms: narrow entries on POSIX (bytes kept as
// they are), wide ones on Windows, where names are compared ignoring case.

#include <string>
#include <string_view>
#include <vector>

namespace playwright::detail {

template <class Char>
std::basic_string_view<Char> environment_name(std::basic_string_view<Char> entry) {
    // Windows keeps per-drive folders in entries such as "=C:=C:\\": their name starts with '='.
    const auto equals = entry.find(Char('='), 1);
    return entry.substr(0, equals);
}

template <class Char>
bool same_environment_name(std::basic_string_view<Char> a, std::basic_string_view<Char> b, bool ignore_case) {
    if (a.size() != b.size()) return false;
    const auto fold = [ignore_case](Char c) {
        return ignore_case && c >= Char('a') && c <= Char('z') ? Char(c - 'a' + 'A') : c;
    };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

// `inherited` without the entries whose names `settings` set, then `settings`, in order. Both
// hold "NAME=value" entries.
template <class Char>
std::vector<std::basic_string<Char>> environment_with(const std::vector<std::basic_string<Char>>& inherited,
                                                      const std::vector<std::basic_string<Char>>& settings,
                                                      bool ignore_case) {
    using View = std::basic_string_view<Char>;
    std::vector<std::basic_string<Char>> result;
    for (const auto& entry : inherited) {
        bool replaced = false;
        for (const auto& setting : settings)
            replaced = replaced ||
                       same_environment_name(environment_name(View(entry)), environment_name(View(setting)), ignore_case);
        if (!replaced) result.push_back(entry);
    }
    result.insert(result.end(), settings.begin(), settings.end());
    return result;
}

}  // namespace playwright::detail
