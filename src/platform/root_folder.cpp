#include "platform/root_folder.h"

#include <string_view>

namespace platform {

#ifdef _WIN32
namespace {

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_drive(std::wstring_view text) {
    return text.size() >= 2 && text[1] == L':' && ((text[0] | 0x20) >= L'a' && (text[0] | 0x20) <= L'z');
}

// The text after `text`'s leading run of separators.
std::wstring_view after_separators(std::wstring_view text) {
    while (!text.empty() && is_separator(text.front())) text.remove_prefix(1);
    return text;
}

// `text` (which begins with a component) without that component and the separators after it.
std::wstring_view after_component(std::wstring_view text) {
    std::size_t end = 0;
    while (end < text.size() && !is_separator(text[end])) ++end;
    return after_separators(text.substr(end));
}

// Whether the part of a share's path after its leading separators holds no more than the
// server and the share.
bool is_share_root(std::wstring_view server_and_rest) {
    return after_component(after_component(after_separators(server_and_rest))).empty();
}

}  // namespace

bool is_root_folder(const std::filesystem::path& folder) {
    std::wstring_view text = folder.native();
    // \\?\C:\ and \\?\UNC\server\share are the long forms of C:\ and \\server\share; \\.\ is the
    // same with the device namespace.
    if (text.size() >= 4 && is_separator(text[0]) && is_separator(text[1]) && (text[2] == L'?' || text[2] == L'.') &&
        is_separator(text[3])) {
        text.remove_prefix(4);
        if (text.size() >= 3 && (text.substr(0, 3) == L"UNC" || text.substr(0, 3) == L"unc") &&
            (text.size() == 3 || is_separator(text[3]))) {
            return is_share_root(text.substr(3));
        }
        // A drive (C:) or a volume (Volume{…}): its root is the folder right below the prefix.
        return after_component(text).empty();
    }
    if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
        return is_share_root(text);
    }
    if (is_drive(text)) return after_separators(text.substr(2)).empty();
    return after_separators(text).empty();
}
#else
bool is_root_folder(const std::filesystem::path& folder) { return !folder.has_relative_path(); }
#endif

}  // namespace platform
