/*
 * Prepares a browser folder by running an external Python script with the driver package and the
 * target path. It also exports PLAYWRIGHT_BROWSERS_PATH, which drivers started later inherit.
 */
#include "support/browser_runtime.h"

#include "playwright/driver_location.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <stdexcept>

namespace test_support {

std::filesystem::path driver_package() { return playwright::driver_dir() / "package"; }

std::filesystem::path make_browser_runtime(const std::filesystem::path& runtime_dir) {
    const std::filesystem::path browsers = runtime_dir / "ms-playwright";
    QProcess script;
    // With merged channels, the readAll in the error message holds both stdout and stderr.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("python3"),
                 {QStringLiteral(MORVU_LINK_SYSTEM_CHROMIUM), QString::fromStdString(driver_package().string()),
                  QString::fromStdString(browsers.string())});
    // Far beyond the fraction of a second it takes.
    const bool finished = script.waitForFinished(120000);
    // After a kill, the second wait collects the process, so QProcess is not destroyed while its
    // child still runs.
    if (!finished) script.kill();
    script.waitForFinished();
    if (!finished || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        throw std::runtime_error("scripts/link-system-chromium failed: " + script.readAll().toStdString() +
                                 script.errorString().toStdString());
    }
    return browsers;
}

// Overwrite is 1, so any earlier value is replaced. Only this process and children started later
// see the change.
void use_browsers_path(const std::filesystem::path& browsers_path) {
    ::setenv("PLAYWRIGHT_BROWSERS_PATH", browsers_path.c_str(), 1);
}

}  // namespace test_support
