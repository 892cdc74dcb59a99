#include "platform/real_path.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace fs = std::filesystem;

namespace platform {

std::wstring without_long_path_prefix(std::wstring_view path) {
    constexpr std::wstring_view kLong = L"\\\\?\\";
    constexpr std::wstring_view kUnc = L"UNC\\";
    if (!path.starts_with(kLong)) return std::wstring(path);
    const std::wstring_view rest = path.substr(kLong.size());
    if (rest.size() >= kUnc.size() && (rest[0] | 0x20) == L'u' && (rest[1] | 0x20) == L'n' && (rest[2] | 0x20) == L'c' &&
        rest[3] == L'\\')
        return L"\\\\" + std::wstring(rest.substr(kUnc.size()));
    // A drive letter must be followed by nothing or a separator. So \\?\C:\x gives C:\x, while
    // \\?\Volume{…}\x fails this test and is returned whole.
    const bool drive = rest.size() >= 2 && ((rest[0] | 0x20) >= L'a' && (rest[0] | 0x20) <= L'z') && rest[1] == L':' &&
                       (rest.size() == 2 || rest[2] == L'\\');
    return drive ? std::wstring(rest) : std::wstring(path);
}

#ifdef _WIN32

namespace {

// The real path of what `path` names, or the system's error.
fs::path final_path(const fs::path& path, DWORD& error) {
    // No access asked for: a file another process holds exclusively, or one we may not read,
    // still tells its name. Backup semantics: folders open too.
    const HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return {};
    }
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    DWORD length = 0;
    for (;;) {
        length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        // When the name fits, the result is its length without the terminator; when it does not,
        // the result is the size needed including the terminator. So any result below the buffer
        // size means done. For example, 300 with a 261-element buffer grows the buffer to 301 and
        // asks again.
        if (length == 0 || length < buffer.size()) break;
        buffer.resize(length + 1);
    }
    // Read before CloseHandle, which may change the last error.
    error = length == 0 ? GetLastError() : ERROR_SUCCESS;
    CloseHandle(handle);
    if (length == 0) return {};
    return fs::path(without_long_path_prefix(std::wstring_view(buffer.data(), length)));
}

// These errors mean the named thing, or one of its parents, is not there, as opposed to being
// there and unreadable.
bool absent(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME || error == ERROR_NOT_READY ||
           error == ERROR_INVALID_DRIVE || error == ERROR_DIRECTORY;
}

}  // namespace

fs::path real_path(const fs::path& path) {
    DWORD error = ERROR_SUCCESS;
    fs::path real = final_path(path, error);
    if (error != ERROR_SUCCESS)
        throw fs::filesystem_error("cannot find the real path", path,
                                   std::error_code(static_cast<int>(error), std::system_category()));
    return real;
}

fs::path weakly_real_path(const fs::path& path) {
    // The path is made absolute and normal first, so ".." is removed lexically: C:\a\b\..\c
    // becomes C:\a\c before anything is opened.
    const fs::path whole = fs::absolute(path).lexically_normal();
    fs::path existing = whole;
    fs::path rest;
    for (;;) {
        DWORD error = ERROR_SUCCESS;
        const fs::path real = final_path(existing, error);
        // For example, for C:\a\x\y where only C:\a exists, the loop tries C:\a\x\y, then C:\a\x,
        // then C:\a. It succeeds with rest x\y and returns the real C:\a joined with x\y.
        if (error == ERROR_SUCCESS) return rest.empty() ? real : real / rest;
        // Only what is not there is left as it stands; a part that is there but cannot be
        // resolved is an error, not a reason to take a path that may be wrong.
        if (!absent(error) || !existing.has_relative_path())
            throw fs::filesystem_error("cannot find the real path", path,
                                       std::error_code(static_cast<int>(error), std::system_category()));
        const fs::path name = existing.filename();
        existing = existing.parent_path();
        // A path ending in a separator has an empty filename; that step only drops the separator
        // and adds nothing to rest.
        if (!name.empty()) rest = rest.empty() ? name : name / rest;
    }
}

bool is_link(const fs::path& path) {
    // INVALID_FILE_ATTRIBUTES (nothing there, or no access) gives false.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

#else

fs::path real_path(const fs::path& path) { return fs::canonical(path); }

fs::path weakly_real_path(const fs::path& path) { return fs::weakly_canonical(path); }

bool is_link(const fs::path& path) {
    // Errors are ignored, because a failed status has a type that is_symlink reports as false.
    std::error_code ignored;
    return fs::is_symlink(fs::symlink_status(path, ignored));
}

#endif

}  // namespace platform
