#include "playwright/driver_temp_folder.h"

#include "playwright/driver_error.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#ifdef _WIN32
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
std::filesystem::path system_temp() {
    wchar_t buffer[MAX_PATH + 2];
    const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
    if (length == 0 || length > MAX_PATH + 1) return std::filesystem::path(L"C:\\Windows\\Temp");
    std::wstring path(buffer, length);
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return std::filesystem::path(path);
}

std::filesystem::path make_folder(const std::filesystem::path& parent) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = L"pw-";
        for (int i = 0; i < 6; ++i) name.push_back(letters[random() % 36]);
        const std::filesystem::path folder = parent / name;
        if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
        if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    throw DriverError("Cannot create a temporary folder for the Playwright driver in " + path_text(parent) + ": " +
                      std::system_category().message(static_cast<int>(GetLastError())));
}
#else
std::filesystem::path system_temp() {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string path = tmpdir && *tmpdir ? tmpdir : "/tmp";
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return std::filesystem::path(path);
}

std::filesystem::path make_folder(const std::filesystem::path& parent) {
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
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        if (!ec || !std::filesystem::exists(path_, ec) || std::chrono::steady_clock::now() >= give_up) break;
        std::this_thread::sleep_for(50ms);
    }
    path_.clear();
}

}  // namespace playwright::detail
