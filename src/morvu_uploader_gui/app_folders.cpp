/*
 * Derives the application folder from the executable's real path, refusing an executable that lies
 * in a root folder, and the package folder beside the executable.
 */
#include "morvu_uploader_gui/app_folders.h"

#include "morvu_uploader_gui/path_text.h"
#include "platform/executable_path.h"
#include "platform/root_folder.h"

#include <stdexcept>

namespace fs = std::filesystem;

namespace morvu_uploader_gui::app_folders {

fs::path app_dir_of(const fs::path& real_executable) {
    const fs::path executable_dir = real_executable.parent_path();
    if (platform::is_root_folder(executable_dir)) {
        throw std::runtime_error("no application folder: the executable lies in the root folder " +
                                 path_text(executable_dir).toStdString());
    }
    // For /opt/app/bin/tool the executable's folder is /opt/app/bin and the result is /opt/app.
    return executable_dir.parent_path();
}

fs::path app_dir() { return app_dir_of(platform::real_executable_path()); }

fs::path package_dir() { return platform::executable_dir() / "morvu_uploader_gui"; }

}  // namespace morvu_uploader_gui::app_folders
