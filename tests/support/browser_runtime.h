#pragma once
// A browser folder for tests, laid out for the pinned Playwright driver and backed by
// Debian's Chromium (by scripts/link-system-chromium, which the demo and the benchmarks use
// too).

#include <filesystem>

namespace test_support {

// The driver package the tests use: <test executable's folder>/playwright/driver/package.
std::filesystem::path driver_package();

// Creates (or completes) `runtime_dir`/ms-playwright and returns its path. Safe to call
// again on the same folder. Throws std::runtime_error when the folder cannot be made.
std::filesystem::path make_browser_runtime(const std::filesystem::path& runtime_dir);

// Points PLAYWRIGHT_BROWSERS_PATH at `browsers_path` for drivers started from now on.
void use_browsers_path(const std::filesystem::path& browsers_path);

}  // namespace test_support
