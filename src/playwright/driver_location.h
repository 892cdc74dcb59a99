#pragma once
// Where the Playwright driver ships: the folder `playwright/driver` beside the executable,
// holding the npm package in `package/` and, optionally, its own Node.js as `node`.

#include <filesystem>

namespace playwright {

// <executable's folder>/playwright/driver
std::filesystem::path driver_dir();

// <driver>/package/cli.js
std::filesystem::path driver_cli();

// <driver>/node when that file exists, else "node" (looked up on PATH when started).
std::filesystem::path node_executable();

}  // namespace playwright
