#pragma once
// Where the running executable really lies. Every folder the program chooses by itself is
// derived from this, never from the working folder.

#include <filesystem>

namespace platform {

// The running executable's real path: absolute, every symbolic link (and on Windows every
// junction) followed, long folder names. Throws std::filesystem::filesystem_error when the
// operating system cannot tell.
std::filesystem::path real_executable_path();

// The folder that holds the running executable (real path).
std::filesystem::path executable_dir();

}  // namespace platform
