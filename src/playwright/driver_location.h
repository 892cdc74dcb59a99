#pragma once
// Where the Playwright driver ships: the folder `playwright/driver` beside the executable,
// holding the npm package in `package/` and, optionally, its own Node.js as `node`.

#include <filesystem>

namespace playwright {

// <executable's folder>/playwright/driver
std::filesystem::path driver_dir();

// <driver>/package/cli.js
std::filesystem::path driver_cli();

// <driver>/node (node.exe on Windows) when that file exists, else the first one in an absolute
// folder of PATH (never the working folder), else <driver>/node all the same: starting it then
// fails, naming where it was looked for. Always a full path.
std::filesystem::path node_executable();

namespace detail {
// node_executable() for a driver folder `driver`.
std::filesystem::path node_executable_in(const std::filesystem::path& driver);
}  // namespace detail

}  // namespace playwright
