// The line that tells, before each upload, what the row is about to post.

#include "morvu_uploader_gui/core/row_settings.h"
#include "morvu_uploader_gui/text_rules.h"

namespace text = morvu_uploader_gui::text_rules;

namespace morvu_uploader_gui::core::use_cases {

namespace {
// Capitalised spellings, so each parsed switch reads True or False beside its raw CSV text.
QString bool_text(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }
}  // namespace

QString _compact_text(QStringView value, CompactTextOptions options) {
    // The value's lines are joined with single spaces and the result trimmed, so a multi-line
    // comment logs on one line.
    const QString line = text::trim(text::split_lines(value).join(u' '));
    // Lengths count code points, not UTF-16 units; with the default limit of 80, an 85-point title
    // keeps its first 80 and gains "...", 83 in all.
    if (text::code_point_length(line) <= options.limit) return line;
    return text::left_code_points(line, options.limit).toString() + QStringLiteral("...");
}

QString _format_row_settings_log(const RowSettingsLogArgs& args) {
    const uploader::UploadRow& row = args.row_data;
    const QString tags = row.tags.isEmpty() ? QStringLiteral("-") : row.tags.join(QStringLiteral(", "));
    // The length shown is the whole comment's, taken before _compact_text cuts it.
    const QString comment = row.comment.isEmpty()
                                ? QStringLiteral("なし")
                                : QStringLiteral("あり(len=") + QString::number(text::code_point_length(row.comment)) +
                                      QStringLiteral("): ") + _compact_text(row.comment);
    // Each setting shows the CSV's raw text, "->", then the value the row holds.
    return QStringLiteral("row=") + QString::number(args.row_no) + QStringLiteral(" 投稿前設定: filename=") + row.filename +
           QStringLiteral(", title=") + text::quoted_literal(_compact_text(row.title)) + QStringLiteral(", tags=[") + tags +
           QStringLiteral("], comment=") + comment + QStringLiteral(", min_size=") + args.min_size_csv +
           QStringLiteral("->") + row.min_size + QStringLiteral(", exclusive=") + args.exclusive_csv + QStringLiteral("->") +
           bool_text(row.exclusive) + QStringLiteral(", subscription=") + args.subscription_csv + QStringLiteral("->") +
           bool_text(row.subscription) + QStringLiteral(", ai_generated=") + args.ai_generated_csv + QStringLiteral("->") +
           bool_text(row.ai_generated) + QStringLiteral(", dry_run=") + bool_text(args.dry_run);
}

}  // namespace morvu_uploader_gui::core::use_cases
