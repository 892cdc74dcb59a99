#pragma once
// Files the program reads whole or appends to: only regular files. A pipe would block the
// reader until a writer comes (at start-up, or on the window's thread), and a device such
// as /dev/zero never ends, so anything but a regular file fails at once, before it is read.

#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

// The error code of a path that names something other than a regular file; its message is
// "not a regular file".
std::error_code not_a_regular_file();

// The whole content of the regular file at `file`. Throws std::filesystem::filesystem_error:
// not_a_regular_file() for a pipe, a device or a folder, else the system's error.
std::string read_regular_file(const std::filesystem::path& file);

// A descriptor open for appending to `file`, which is created (0666 less the umask) when
// nothing is there; the caller closes it. Throws std::filesystem::filesystem_error as
// read_regular_file does.
int open_regular_file_for_append(const std::filesystem::path& file);

}  // namespace platform
