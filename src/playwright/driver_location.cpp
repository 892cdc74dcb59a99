/*
 * Finds the driver's files beside the executable and picks the Node.js to run it: the bundled
 * binary when that file exists, else one that platform::find_on_path finds, else the bundled path
 * anyway.
 */
#include "playwright/driver_location.h"

#include "platform/executable_path.h"
#include "platform/search_path.h"

namespace playwright {

namespace {
#ifdef _WIN32
constexpr const wchar_t* kNode = L"node.exe";
#else
constexpr const char* kNode = "node";
#endif
}  // namespace

std::filesystem::path driver_dir() { return platform::executable_dir() / "playwright" / "driver"; }

std::filesystem::path driver_cli() { return driver_dir() / "package" / "cli.js"; }

std::filesystem::path node_executable() { return detail::node_executable_in(driver_dir()); }

std::filesystem::path detail::node_executable_in(const std::filesystem::path& driver) {
    const auto bundled = driver / kNode;
    std::error_code ec;
    // With the error_code overload, is_regular_file does not throw; a folder that cannot be
    // checked counts as having no bundled node.
    if (std::filesystem::is_regular_file(bundled, ec)) return bundled;
    if (auto on_path = platform::find_on_path(kNode)) return *on_path;
    // Nowhere: starting it fails, and the error names where it was looked for first.
    return bundled;
}

}  // namespace playwright
