#pragma once
// The one-row upload flow and the record it consumes.

#include <QString>
#include <QStringList>

namespace morvu_uploader_gui::core::uploader {

// One CSV row ready for upload, built from a validated CSV row; immutable once built.
struct UploadRow {
    const QString filename;  // trimmed
    const QString title;     // trimmed
    const QStringList tags;  // CSV order, each trimmed, none empty
    const QString comment;   // trimmed, may be empty
    const QString min_size;  // option value of the size selection: "0" to "3"
    const bool exclusive;
    const bool subscription;
    const bool ai_generated;
};

}  // namespace morvu_uploader_gui::core::uploader
