#pragma once
// The line that tells, before a row is uploaded, what it is about to post.

#include "morvu_uploader_gui/core/uploader.h"

#include <QString>
#include <QStringView>

namespace morvu_uploader_gui::core::use_cases {

struct RowSettingsLogArgs {
    qsizetype row_no;
    uploader::UploadRow row_data;
    QString min_size_csv;
    QString exclusive_csv;
    QString subscription_csv;
    QString ai_generated_csv;
    bool dry_run;
};

// The line that tells what a row is about to post.
QString _format_row_settings_log(const RowSettingsLogArgs& args);

struct CompactTextOptions {
    qsizetype limit = 80;
};

// The text folded to one trimmed line of at most `limit` code points ("..." added when cut).
QString _compact_text(QStringView value, CompactTextOptions options = {});

}  // namespace morvu_uploader_gui::core::use_cases
