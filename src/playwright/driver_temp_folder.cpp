#include "playwright/driver_temp_folder.h"

#include "playwright/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace playwright::detail {

DriverTempFolder::DriverTempFolder() {
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/playwright-XXXXXX"));
    if (!root.isValid())
        throw Error(QStringLiteral("Cannot create a temporary folder for the Playwright driver in %1: %2")
                        .arg(QDir::toNativeSeparators(QDir::tempPath()), root.errorString()));
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    if (!QDir().mkdir(tmp))
        throw Error(QStringLiteral("Cannot create the Playwright driver's temporary folder %1")
                        .arg(QDir::toNativeSeparators(tmp)));
    root.setAutoRemove(false);
    root_ = root.path();
#ifdef _WIN32
    path_ = std::filesystem::path(QDir::toNativeSeparators(tmp).toStdWString());
#else
    path_ = std::filesystem::path(QFile::encodeName(tmp).toStdString());
#endif
}

void DriverTempFolder::remove() noexcept {
    if (root_.isEmpty()) return;
    try {
        using namespace std::chrono_literals;
        const auto give_up = std::chrono::steady_clock::now() + 5s;
        QDir root(root_);
        while (!root.removeRecursively() && QFileInfo::exists(root_) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(50ms);
    } catch (...) {
        // Leaving the folder behind is all that can go wrong here.
    }
    root_.clear();
}

}  // namespace playwright::detail
