#pragma once
// Finding a program on the search path (PATH) without the working folder. A relative or empty
// entry of PATH names the working folder, which is wherever the program was started from, and
// Windows itself looks in the program's and the working folder before PATH for a bare name:
// a program started by a bare name may be anything planted there.

#include <filesystem>
#include <optional>

namespace platform {

// The path of the regular file `name` in the first folder of `search_path` that holds one.
// `search_path` is a PATH value: folders separated by ';' on Windows (each may be quoted) and
// by ':' elsewhere. Only absolute folders count (on Windows with a drive or a server: not
// "\bin", not "C:bin"). Absent when none holds it.
std::optional<std::filesystem::path> find_in_search_path(const std::filesystem::path& name,
                                                         const std::filesystem::path::string_type& search_path);

// find_in_search_path() over this process's PATH.
std::optional<std::filesystem::path> find_on_path(const std::filesystem::path& name);

}  // namespace platform
