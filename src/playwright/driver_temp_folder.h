#pragma once
// The driver's temporary folder (its TMPDIR; TEMP and TMP on Windows), a folder of the client's
// own. Chromium keeps its profile and artifacts there (playwright_chromiumdev_profile-*,
// playwright-artifacts-*, about a megabyte each time); a driver that dies or is killed before
// it cleans up would leave them behind in the shared temporary folder.
//
// Chromium also puts a socket in there, <folder>/.org.chromium.Chromium.XXXXXX/SingletonSocket,
// whose whole path must fit in 107 bytes or the browser does not start: the folder is a short
// one directly in the system's temporary folder, or in /tmp when that one's path is too long.

#include <cstddef>
#include <filesystem>

namespace playwright::detail {

// The longest folder path that leaves Chromium's socket path within its limit.
inline constexpr std::size_t kMostDriverTempFolderLength = 107 - (1 + 29 + 16);

// Where the driver's folder goes: `system_temp` when a folder made in it stays short enough,
// else `short_fallback`.
std::filesystem::path driver_temp_parent(const std::filesystem::path& system_temp,
                                         const std::filesystem::path& short_fallback);

class DriverTempFolder {
public:
    // Creates <temp>/pw-XXXXXX, owner-only; throws DriverError when it cannot.
    DriverTempFolder();
    ~DriverTempFolder() { remove(); }
    DriverTempFolder(const DriverTempFolder&) = delete;
    DriverTempFolder& operator=(const DriverTempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Removes the folder with everything in it. Whatever may still write to it (the driver, the
    // browser) must have ended; a file held open a moment longer is retried for a while.
    void remove() noexcept;

private:
    std::filesystem::path path_;
};

}  // namespace playwright::detail
