#pragma once
// The driver's temporary folder (its TMPDIR), inside a folder of the client's own in the
// system's temporary folder. Chromium keeps its profile and artifacts there
// (playwright_chromiumdev_profile-*, playwright-artifacts-*, about a megabyte each time); a
// driver that dies or is killed before it cleans up would leave them behind in the shared
// temporary folder. The names are short: Chromium puts a socket in there whose whole path
// must stay below 108 bytes.

#include <QString>

#include <filesystem>

namespace playwright::detail {

class DriverTempFolder {
public:
    // Creates <system temp>/playwright-XXXXXX/tmp, owner-only; throws playwright::Error
    // when it cannot.
    DriverTempFolder();
    ~DriverTempFolder() { remove(); }
    DriverTempFolder(const DriverTempFolder&) = delete;
    DriverTempFolder& operator=(const DriverTempFolder&) = delete;

    // The folder to give the driver.
    const std::filesystem::path& path() const { return path_; }
    // Removes the client's folder with everything in it. A browser that is still ending may
    // hold or add files for a moment, so a failed attempt is repeated for a while.
    void remove() noexcept;

private:
    QString root_;
    std::filesystem::path path_;
};

}  // namespace playwright::detail
