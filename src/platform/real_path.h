#pragma once
// Real paths: absolute, every symbolic link and junction followed, long names. libstdc++ for
// Windows builds canonical() and is_symlink() on _wstat64, which sees no link or junction
// and keeps 8.3 names short; on Windows these ask the file system for the name of the opened
// file itself (GetFinalPathNameByHandleW).

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// The real path of `path`, which must exist. Throws std::filesystem::filesystem_error.
std::filesystem::path real_path(const std::filesystem::path& path);

// real_path() of the longest leading part of `path` that exists, with the rest of `path`
// appended as it stands (on Windows ".." is taken lexically first, as the system takes it).
// Throws std::filesystem::filesystem_error when a part that exists cannot be resolved, or no
// part exists.
std::filesystem::path weakly_real_path(const std::filesystem::path& path);

// Whether `path` itself is a symbolic link (on Windows any reparse point: a symbolic link, a
// junction; following one that is not a link leads back to itself). False when nothing is there.
bool is_link(const std::filesystem::path& path);

// The normal form of a path the system gave in its long form: "\\?\C:\x" is "C:\x" and
// "\\?\UNC\server\share\x" is "\\server\share\x"; any other path (a volume GUID path) is kept.
std::wstring without_long_path_prefix(std::wstring_view path);

}  // namespace platform
