#pragma once
// The upload engine's operations.

#include "morvu_uploader_gui/core/console_window.h"
#include "playwright/playwright.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>

namespace morvu_uploader_gui::core::use_cases {

// One text line per call.
using LogSink = std::function<void(const QString&)>;

// ---- Browser runtime ----------------------------------------------------------------------

// Creates `ms-playwright` in the runtime folder and points PLAYWRIGHT_BROWSERS_PATH at it;
// returns the browser folder's absolute path. Callers test `runtime_dir` for blankness first.
QString _set_playwright_runtime(const QString& runtime_dir);

// True once the browser folder holds a folder named "chromium-*" (letter case ignored).
bool _is_chromium_installed(const std::filesystem::path& browser_path);

// Installs Chromium into the runtime folder unless a build is there; true when it installed
// one now. Raises E2001 (blank runtime folder) and E2005 (installer failed).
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

// ---- Login state creation -----------------------------------------------------------------

// The marketplace's login page (its host is the marketplace setting).
QString LOGIN_URL();

// How long the login page waits for the user to log in by hand.
inline constexpr double LOGIN_WAIT_TIMEOUT_MS = 300000;

// One library client: start() on the returned scope opens it, leaving the scope closes it.
playwright::SyncPlaywright sync_playwright();

// The assertions on a locator.
playwright::LocatorAssertions expect(const playwright::Locator& locator_or_value);

struct CreateStateArgs {
    QString state_path;
    QString runtime_dir;
    LogSink log;
};

// Opens a visible browser on the login page, waits up to five minutes for the user to log
// in, and saves the browser's cookies and storage as state.json in the login-state folder.
// Raises E2002, E2003, E2006 (inputs) and E2004 (the login steps failed).
void create_state(const CreateStateArgs& args);

}  // namespace morvu_uploader_gui::core::use_cases
