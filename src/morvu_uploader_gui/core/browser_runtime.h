#pragma once
// The browser runtime folder and the installation of Chromium into it.

#include "morvu_uploader_gui/core/callbacks.h"

#include <QString>
#include <QStringList>

#include <filesystem>

namespace morvu_uploader_gui::core::use_cases {

// Creates `ms-playwright` in the runtime folder and points PLAYWRIGHT_BROWSERS_PATH at it;
// returns the browser folder's absolute path. Callers test `runtime_dir` for blankness first.
QString _set_playwright_runtime(const QString& runtime_dir);

// The browser folder of a runtime folder: `ms-playwright` in its absolute form (not created).
std::filesystem::path browser_folder(const QString& runtime_dir);

// Sets PLAYWRIGHT_BROWSERS_PATH to `browser_path`, unless it holds exactly that already: the
// environment is then left alone. A caller that runs the engine on another thread sets it
// beforehand on its own thread, so the engine's thread only reads the environment.
void point_browser_library_at(const QString& browser_path);

// True once the browser folder holds a folder named "chromium-*" (letter case ignored).
bool _is_chromium_installed(const std::filesystem::path& browser_path);

// Installs Chromium into the runtime folder unless a build is there; true when it installed
// one now. Raises E2036 (no log sink) before anything else, E2001 (blank runtime folder) and
// E2005 (installer failed).
bool install_browser(const QString& runtime_dir, const LogSink& log);

namespace detail {
// The installer to run: a program and its arguments before "install" "chromium".
struct InstallerCommand {
    std::filesystem::path program;
    QStringList leading_arguments;
};
// The pinned driver's own installer beside the executable.
InstallerCommand playwright_installer();
// install_browser with the installer given, so tests can stand in for the driver.
bool install_browser_using(const QString& runtime_dir, const LogSink& log, const InstallerCommand& installer);
}  // namespace detail

}  // namespace morvu_uploader_gui::core::use_cases
