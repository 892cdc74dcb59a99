/*
 * Creates a private temporary folder for the Playwright driver and deletes it again. The
 * constructor picks a parent folder and makes a uniquely named pw- folder in it. On Windows the
 * parent is the user's temporary folder. On other systems it is the system temporary folder, or
 * /tmp when that path would make Chromium's socket path too long. remove(), which the destructor
 * also runs, deletes the folder and retries for a while.
 */
#include "playwright/driver_temp_folder.h"

#include "playwright/driver_error.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include "platform/error_text.h"
#include "platform/owner_only.h"

#include <windows.h>
#else
#include <cerrno>
#include <cstring>
#endif

namespace playwright::detail {
namespace {

// "pw-" and six characters, as mkdtemp makes them.
constexpr std::size_t kFolderNameLength = 9;

#ifdef _WIN32
// The user's temporary folder. There is no fallback to a shared one (C:\Windows\Temp): the
// folder holds the browser's profile with the login cookies.
std::filesystem::path system_temp() {
    // GetTempPathW returns the path's length without the terminator when it fits, or the size it
    // needs when the buffer is too small. A result below the buffer size therefore means the path
    // is complete; any other result grows the buffer and asks again.
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) {
            throw DriverError("Cannot find the temporary folder for the Playwright driver: " +
                              platform::windows_error_message(GetLastError()));
        }
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        buffer.resize(length + 1);
    }
    while (buffer.size() > 3 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
    return std::filesystem::path(buffer);
}

// A new folder in `parent` that only the current user may open, nor anything in it.
std::filesystem::path make_folder(const std::filesystem::path& parent) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    DWORD error = ERROR_SUCCESS;
    // Only a name clash is retried, with fresh random letters, up to 100 times. Any other failure
    // stops at once, and its code goes into the thrown message.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = L"pw-";
        for (int i = 0; i < 6; ++i) name.push_back(letters[random() % 36]);
        const std::filesystem::path folder = parent / name;
        error = platform::create_owner_only_folder(folder);
        if (error == ERROR_SUCCESS) return folder;
        if (error != ERROR_ALREADY_EXISTS) break;
    }
    throw DriverError("Cannot create a temporary folder for the Playwright driver in " + path_text(parent) + ": " +
                      platform::windows_error_message(error));
}
#else
std::filesystem::path system_temp() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string path = tmpdir && *tmpdir ? tmpdir : "/tmp";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return std::filesystem::path(path);
}

std::filesystem::path make_folder(const std::filesystem::path& parent) {
    // mkdtemp replaces the six X's in place and creates the folder with mode 0700, so pattern then
    // holds the path it created.
    std::string pattern = (parent / "pw-XXXXXX").native();
    if (!::mkdtemp(pattern.data()))
        throw DriverError("Cannot create a temporary folder for the Playwright driver in " + parent.native() + ": " +
                          std::strerror(errno));
    return std::filesystem::path(pattern);
}
#endif

}  // namespace

std::filesystem::path driver_temp_parent(const std::filesystem::path& system_temp,
                                         const std::filesystem::path& short_fallback) {
    // The folder's path is the parent, a separator and the nine-character name, and it must stay
    // within 61 bytes. For example, /tmp gives 4+1+9 = 14 and is kept, while a 53-byte TMPDIR
    // gives 63 and falls back.
    const std::size_t length = system_temp.native().size() + 1 + kFolderNameLength;
    return length <= kMostDriverTempFolderLength ? system_temp : short_fallback;
}

DriverTempFolder::DriverTempFolder() {
#ifdef _WIN32
    // Chromium on Windows keeps no socket in there: the path's length does not matter.
    path_ = make_folder(system_temp());
#else
    path_ = make_folder(driver_temp_parent(system_temp(), "/tmp"));
#endif
}

void DriverTempFolder::remove() noexcept {
    if (path_.empty()) return;
    using namespace std::chrono_literals;
    // Retries every 50 ms for at most five seconds, and stops as soon as removal succeeds or the
    // folder no longer exists.
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        if (!ec || !std::filesystem::exists(path_, ec) || std::chrono::steady_clock::now() >= give_up) break;
        std::this_thread::sleep_for(50ms);
    }
    // Cleared even when removal gave up, so the destructor returns at once after an explicit
    // remove().
    path_.clear();
}

}  // namespace playwright::detail
