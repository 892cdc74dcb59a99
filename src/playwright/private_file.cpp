#include "playwright/private_file.h"

#include "playwright/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace playwright::detail {

void write_private_file(const QString& path, const QByteArray& data) {
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    const auto fail = [&](const QString& why) {
        throw Error(QStringLiteral("Cannot write %1: %2").arg(target.absoluteFilePath(), why));
    };
    if (!QDir().mkpath(folder)) fail(QStringLiteral("cannot create the folder %1").arg(folder));

    // QTemporaryFile creates its file with owner-only permissions before anything is written.
    QTemporaryFile temporary(folder + QLatin1Char('/') + QLatin1Char('.') + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temporary.open()) fail(temporary.errorString());
    temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (temporary.write(data) != data.size() || !temporary.flush()) fail(temporary.errorString());
#ifndef _WIN32
    if (::fsync(temporary.handle()) != 0) fail(QStringLiteral("cannot flush the file to disk"));
#endif
    temporary.close();

    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(temporary.fileName().toStdU16String()),
                            std::filesystem::path(target.absoluteFilePath().toStdU16String()), ec);
    if (ec) fail(QString::fromStdString(ec.message()));
    temporary.setAutoRemove(false);
}

}  // namespace playwright::detail
