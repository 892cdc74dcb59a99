#include "morvu_uploader_gui/app_folders.h"

#include "morvu_uploader_gui/path_text.h"
#include "platform/executable_path.h"

#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace morvu_uploader_gui::app_folders {

fs::path app_dir_of(const fs::path& real_executable) {
    const fs::path executable_dir = real_executable.parent_path();
    bool at_root = !executable_dir.has_relative_path();
#ifdef _WIN32
    // \\server\share has the share as its only relative component.
    const auto root = executable_dir.root_name().native();
    if (root.size() > 2 && root.starts_with(L"\\\\") &&
        std::distance(executable_dir.relative_path().begin(), executable_dir.relative_path().end()) <= 1) {
        at_root = true;
    }
#endif
    if (at_root) {
        throw std::runtime_error("no application folder: the executable lies in the root folder " +
                                 path_text(executable_dir).toStdString());
    }
    return executable_dir.parent_path();
}

fs::path app_dir() { return app_dir_of(platform::real_executable_path()); }

fs::path package_dir() { return platform::executable_dir() / "morvu_uploader_gui"; }

}  // namespace morvu_uploader_gui::app_folders
