/*
 * Writes whole files through platform::replace_file and turns its filesystem_error into a
 * playwright::Error that names the absolute path and the platform's text for the error code. The
 * two public writers differ only in the ReplaceOptions they pass: owner-only permissions with a
 * flush to disk, or keeping a link at the path.
 */
#include "playwright/private_file.h"

#include "playwright/errors.h"
#include "platform/error_text.h"
#include "platform/files.h"

#include <QFileInfo>

#include <filesystem>
#include <string_view>

namespace playwright::detail {

namespace {

void replace(const QString& path, const QByteArray& data, const platform::ReplaceOptions& options) {
    try {
        platform::replace_file(std::filesystem::path(path.toStdU16String()),
                               std::string_view(data.constData(), static_cast<std::size_t>(data.size())), options);
    } catch (const std::filesystem::filesystem_error& error) {
        // Only filesystem_error is reworded here; any other exception from replace_file passes
        // through unchanged.
        throw Error(
            QStringLiteral("Cannot write %1: %2")
                .arg(QFileInfo(path).absoluteFilePath(), QString::fromStdString(platform::error_message(error.code()))));
    }
}

}  // namespace

void write_private_file(const QString& path, const QByteArray& data) {
    using std::filesystem::perms;
    replace(path, data, {.permissions = perms::owner_read | perms::owner_write, .flush_to_disk = true});
}

void write_file(const QString& path, const QByteArray& data) { replace(path, data, {.keep_link = true}); }

}  // namespace playwright::detail
