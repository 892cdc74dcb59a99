#pragma once
// A browser folder for tests, laid out as the pinned Playwright driver expects it
// (ms-playwright/chromium-<rev>/chrome-linux64/chrome and
// ms-playwright/chromium_headless_shell-<rev>/chrome-headless-shell-linux64/chrome-headless-shell),
// both linked to Debian's Chromium, with the INSTALLATION_COMPLETE markers of chromium, the
// headless shell and ffmpeg. The revisions come from the driver package's browsers.json.

#include <filesystem>
#include <string>

namespace morvu_test {

// Debian's real Chromium binary (/usr/bin/chromium is only a wrapper script).
inline const std::filesystem::path kSystemChromium = "/usr/lib/chromium/chromium";

// The driver package the tests use: <test executable's folder>/playwright/driver/package.
std::filesystem::path driver_package();

// Revision of a browser named in browsers.json ("chromium", "chromium-headless-shell",
// "ffmpeg"); throws std::runtime_error when it is not there.
std::string browser_revision(const std::string& name);

// Creates (or completes) `runtime_dir`/ms-playwright and returns its path. Safe to call
// again on the same folder.
std::filesystem::path make_browser_runtime(const std::filesystem::path& runtime_dir);

// Points PLAYWRIGHT_BROWSERS_PATH at `browsers_path` for drivers started from now on.
void use_browsers_path(const std::filesystem::path& browsers_path);

}  // namespace morvu_test
