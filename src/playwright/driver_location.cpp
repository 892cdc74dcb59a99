#include "playwright/driver_location.h"

#include "platform/executable_path.h"

namespace playwright {

std::filesystem::path driver_dir() { return platform::executable_dir() / "playwright" / "driver"; }

std::filesystem::path driver_cli() { return driver_dir() / "package" / "cli.js"; }

std::filesystem::path node_executable() {
#ifdef _WIN32
    const auto bundled = driver_dir() / "node.exe";
#else
    const auto bundled = driver_dir() / "node";
#endif
    std::error_code ec;
    if (std::filesystem::is_regular_file(bundled, ec)) return bundled;
    return "node";
}

}  // namespace playwright
