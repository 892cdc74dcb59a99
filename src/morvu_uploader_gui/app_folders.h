#pragma once
// The folders the program chooses by itself, all derived from where its executable really
// lies (never from the working folder): the package folder beside the executable and the
// application folder above it. Nothing is cached and nothing is created here.

#include <filesystem>

namespace morvu_uploader_gui::app_folders {

// The application folder for an executable at `real_executable` (already a real path): the
// parent of the executable's folder. Throws std::runtime_error when the executable's
// folder is a root folder (of a drive or of a network share) and so has no parent.
std::filesystem::path app_dir_of(const std::filesystem::path& real_executable);

// The application folder of the running executable.
std::filesystem::path app_dir();

// The package folder: `morvu_uploader_gui` in the executable's real folder, which holds the
// optional logging.ini and, in `gui`, the window's form.
std::filesystem::path package_dir();

}  // namespace morvu_uploader_gui::app_folders
