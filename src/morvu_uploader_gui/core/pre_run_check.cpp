// The pre-run check: every problem of an upload's inputs and of its CSV's rows, as texts.

#include "morvu_uploader_gui/paths.h"
#include "morvu_uploader_gui/core/csv_input.h"
#include "morvu_uploader_gui/core/login_state.h"
#include "morvu_uploader_gui/core/pre_run_check.h"
#include "morvu_uploader_gui/core/sleep_value.h"
#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/text_rules.h"

#include <optional>

namespace fs = std::filesystem;
using morvu_uploader_gui::errors::ValidationError;

namespace morvu_uploader_gui::core::use_cases {

namespace {
std::optional<fs::path> path_from(const QString& text) {
    if (text_rules::is_blank(text)) return std::nullopt;
    return paths::expand_and_resolve(text);
}
}  // namespace

QStringList collect_csv_check_errors(const CsvCheckArgs& args) {
    QStringList errors;
    const std::optional<fs::path> csv_path = path_from(args.csv_path);
    const std::optional<fs::path> images_dir = path_from(args.images_dir);
    const bool images_ok = images_dir && paths::is_directory(*images_dir);
    const bool csv_present = csv_path && paths::exists(*csv_path);

    if (!images_ok) errors.append(QStringLiteral("画像フォルダが存在しません。"));
    if (!csv_present) errors.append(QStringLiteral("CSVファイルが存在しません。"));
    try {
        _resolve_state_file_path(args.state_path, CSV_CHECK_MESSAGES);
    } catch (const ValidationError& error) {
        errors.append(error.message);
    }
    if (text_rules::is_blank(args.runtime_dir)) errors.append(QStringLiteral("runtimeディレクトリを指定してください。"));
    if (!sleep_value_in_range(args.sleep_value)) errors.append(sleep_value_range_message());
    if (!csv_present) return errors;

    // The rows are judged as they are read, so that the check holds a small part of the file
    // at a time; the folder's own components are looked up once, not again for every row.
    std::optional<paths::FolderLookup> images;
    if (images_ok) images.emplace(*images_dir);
    QStringList row_errors;
    qsizetype row_index = 2;
    const CsvRowVisitor judge{
        .row =
            [&](const CsvRow& row) {
                if (!images) return;
                try {
                    _validate_row(row, row_index++, *images);
                } catch (const ValidationError& error) {
                    row_errors.append(error.message);
                }
            },
        .restart =
            [&] {
                row_errors.clear();
                row_index = 2;
            },
    };
    try {
        for_each_csv_row(*csv_path, judge);
    } catch (const ValidationError& error) {
        errors.append(error.message);
        return errors;
    } catch (const std::exception&) {
        // Something is there but cannot be read (a folder, no permission, gone since the test
        // above): the window shows only texts, so this is one more of them.
        errors.append(QStringLiteral("CSVファイルを読み込めません: ") + path_text(*csv_path));
        return errors;
    }
    errors.append(row_errors);
    return errors;
}

}  // namespace morvu_uploader_gui::core::use_cases
