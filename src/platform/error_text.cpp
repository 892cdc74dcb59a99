#include "platform/error_text.h"

#include <filesystem>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#endif

namespace platform {

namespace {

#ifdef _WIN32
bool is_utf8(std::string_view text) {
    return text.empty() ||
           MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0) > 0;
}

// Text in the ANSI code page, as the C runtime and the narrow Win32 calls give it.
std::string utf8_from_ansi(std::string_view text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return utf8_from_wide(wide);
}

std::string utf8_of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// What failed, as the thrower said it: the text the library made ("<what>: <message>") without
// the library's message. Empty when the thrower said nothing of its own.
std::string_view operation_of(std::string_view stored, std::string_view library_message) {
    if (stored == library_message) return {};
    if (stored.size() > library_message.size() + 2 && stored.ends_with(library_message)) {
        const std::string_view rest = stored.substr(0, stored.size() - library_message.size());
        if (rest.ends_with(": ")) return rest.substr(0, rest.size() - 2);
    }
    return stored;
}
#endif

}  // namespace

std::string error_message(const std::error_code& error) {
#ifdef _WIN32
    if (error.category() == std::system_category()) return windows_error_message(static_cast<unsigned long>(error.value()));
    std::string text = error.message();
    return is_utf8(text) ? text : utf8_from_ansi(text);
#else
    return error.message();
#endif
}

std::string exception_text(const std::exception& error) {
#ifdef _WIN32
    const auto* system = dynamic_cast<const std::system_error*>(&error);
    if (!system) {
        const std::string_view text = error.what();
        return is_utf8(text) ? std::string(text) : utf8_from_ansi(text);
    }
    // The base's own text (not the filesystem error's, which adds the paths in the library's
    // narrow encoding): what the thrower said, then the library's form of the message.
    const std::string stored = system->std::system_error::what();
    const std::string_view operation = operation_of(stored, system->code().message());
    std::string text = is_utf8(operation) ? std::string(operation) : utf8_from_ansi(operation);
    if (!text.empty()) text += ": ";
    text += error_message(system->code());
    if (const auto* file_error = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        text = "filesystem error: " + text;
        for (const std::filesystem::path* path : {&file_error->path1(), &file_error->path2()}) {
            if (!path->empty()) text += " [" + utf8_of(*path) + "]";
        }
    }
    return text;
#else
    return error.what();
#endif
}

#ifdef _WIN32
std::string windows_error_message(unsigned long error) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = text ? std::wstring(text) : std::wstring();
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(error) : utf8_from_wide(message);
}

std::string utf8_from_wide(std::wstring_view text) {
    if (text.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr, nullptr);
    return result;
}
#endif

}  // namespace platform
