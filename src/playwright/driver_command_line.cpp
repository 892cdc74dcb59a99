/*
 * Builds the text Windows process creation needs. Each argument is quoted by the
 * backslash-and-quote rules that the C runtime parses back, and the quoted arguments are joined
 * into one command line. Environment entries are stably sorted by their ASCII-upper-cased names
 * and packed into a block of NUL-terminated entries with one more NUL at the end.
 */
#include "playwright/driver_command_line.h"

#include "playwright/driver_environment.h"

#include <algorithm>

namespace playwright::detail {

std::wstring quote_windows_argument(std::wstring_view argument) {
    // An empty argument is quoted as "", otherwise it would disappear from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(argument);
    std::wstring quoted = L"\"";
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        // Backslashes only change meaning before a quote or the end, so a run of them is counted
        // before anything is emitted.
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            // Doubled, so that the closing quote stays a quote.
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // For example, a\"b becomes "a\\\"b": the one backslash is doubled and one more
            // escapes the quote.
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            // Backslashes before any other character are taken literally, so they are kept as they
            // are.
            quoted.append(backslashes, L'\\');
        }
        quoted.push_back(*it);
    }
    quoted.push_back(L'"');
    return quoted;
}

std::wstring windows_command_line(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments) {
        if (!line.empty()) line.push_back(L' ');
        line += quote_windows_argument(argument);
    }
    return line;
}

namespace {

std::wstring upper_name(const std::wstring& entry) {
    std::wstring name(environment_name(std::wstring_view(entry)));
    for (wchar_t& c : name)
        if (c >= L'a' && c <= L'z') c = wchar_t(c - L'a' + L'A');
    return name;
}

}  // namespace

std::vector<wchar_t> windows_environment_block(std::vector<std::wstring> entries) {
    // Only ASCII letters are upper-cased. The sort is stable, so entries with the same name keep
    // their given order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::wstring& a, const std::wstring& b) { return upper_name(a) < upper_name(b); });
    std::vector<wchar_t> block;
    for (const std::wstring& entry : entries) block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    // An empty environment still needs two NULs, one for an empty first entry and one for the end.
    if (entries.empty()) block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

}  // namespace playwright::detail
