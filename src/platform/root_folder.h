#pragma once
// Whether a folder is a root folder, the one kind of folder with nothing above it.

#include <filesystem>

namespace platform {

// True for "/" here; on Windows for a drive's root ("C:\", "C:") and for a network share
// ("\\server\share", the share being the root of its server's files), also in their
// "\\?\" and "\\?\UNC\" forms and with forward slashes. Decided on the text alone: nothing
// is looked up, and the standard libraries, which split a share's path differently, play no
// part.
bool is_root_folder(const std::filesystem::path& folder);

}  // namespace platform
