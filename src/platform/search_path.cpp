/*
 * Splits a PATH value into its folders and returns the first absolute folder that holds a regular
 * file of the given name. find_on_path reads this process's PATH, as wide text on Windows, and
 * hands it to find_in_search_path.
 */
#include "platform/search_path.h"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace platform {

std::optional<fs::path> find_in_search_path(const fs::path& name, const fs::path::string_type& search_path) {
#ifdef _WIN32
    constexpr fs::path::value_type kSeparator = L';';
#else
    constexpr fs::path::value_type kSeparator = ':';
#endif
    std::size_t start = 0;
    // The `<=` makes the loop visit the last entry, even an empty one after a trailing separator;
    // start only passes size after that entry. For example, "a:" yields "a" and then "".
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(kSeparator, start);
        if (end == fs::path::string_type::npos) end = search_path.size();
        fs::path::string_type entry = search_path.substr(start, end - start);
        start = end + 1;
#ifdef _WIN32
        if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') entry = entry.substr(1, entry.size() - 2);
#endif
        const fs::path folder(entry);
        // An empty or relative entry is skipped rather than resolved, so the working folder is
        // never searched.
        if (entry.empty() || !folder.is_absolute()) continue;
        const fs::path candidate = folder / name;
        std::error_code ignored;
        // A failed status query counts as "not here", and the search moves on to the next folder.
        if (fs::is_regular_file(candidate, ignored)) return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> find_on_path(const fs::path& name) {
#ifdef _WIN32
    // With no buffer, the call returns the size needed including the terminating NUL, and 0 when
    // PATH is not set.
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"PATH", value.data(), size);
    // A length not below the buffer means PATH grew between the two reads; it is then treated as
    // absent. The resize drops the trailing NUL.
    if (length == 0 || length >= size) return std::nullopt;
    value.resize(length);
    return find_in_search_path(name, value);
#else
    const char* value = std::getenv("PATH");
    return value ? find_in_search_path(name, value) : std::nullopt;
#endif
}

}  // namespace platform
