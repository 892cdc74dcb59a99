// The CSV job: the entry checks, then one browser session in which every row is uploaded in
// file order, each outcome appended to result.csv and reported, with a random wait between
// rows that a stop request cuts short.

#include "morvu_uploader_gui/core/csv_job.h"

#include "morvu_uploader_gui/core/browser_runtime.h"
#include "morvu_uploader_gui/core/csv_input.h"
#include "morvu_uploader_gui/core/login_state.h"
#include "morvu_uploader_gui/paths.h"
#include "morvu_uploader_gui/core/result_csv.h"
#include "morvu_uploader_gui/core/row_settings.h"
#include "morvu_uploader_gui/core/sleeper.h"
#include "morvu_uploader_gui/core/upload_session.h"
#include "morvu_uploader_gui/core/uploader.h"
#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/logging_utils.h"
#include "morvu_uploader_gui/text_rules.h"

#include <QDateTime>

#include <algorithm>

namespace morvu_uploader_gui::core::use_cases {

using errors::ValidationError;
using logging_utils::log_error;
using logging_utils::log_info;
using uploader::UploadRow;
namespace fs = std::filesystem;

namespace {

struct Counts {
    qint64 success = 0;
    qint64 error = 0;
    qint64 aborted = 0;
};

ProgressPayload payload(qint64 total, qint64 current, const QString& filename, const Counts& counts,
                        const QString& status) {
    return ProgressPayload{{QStringLiteral("total"), total},         {QStringLiteral("current"), current},
                           {QStringLiteral("filename"), filename},   {QStringLiteral("success"), counts.success},
                           {QStringLiteral("error"), counts.error},  {QStringLiteral("aborted"), counts.aborted},
                           {QStringLiteral("status"), status}};
}

QString trimmed_cell(const CsvRow& row, const QString& column) { return text_rules::trim(row.value(column)); }

// The row as it will be posted; the row has passed its rules.
UploadRow upload_row(const CsvRow& row, const QString& filename) {
    QStringList tags;
    for (const QStringView piece : row.value(QStringLiteral("tags")).split(u',')) {
        const QString tag = text_rules::trim(piece);
        if (!tag.isEmpty()) tags.append(tag);
    }
    return UploadRow{
        .filename = filename,
        .title = trimmed_cell(row, QStringLiteral("title")),
        .tags = tags,
        .comment = trimmed_cell(row, QStringLiteral("comment")),
        .min_size = _normalize_min_size(row.value(QStringLiteral("min_size"))),
        .exclusive = _normalize_toggle(row.value(QStringLiteral("exclusive"))),
        .subscription = _normalize_toggle(row.value(QStringLiteral("subscription"))),
        .ai_generated = _normalize_toggle(row.value(QStringLiteral("ai_generated"))),
    };
}

// The paths the job works with, every entry check passed.
struct JobInputs {
    fs::path state_file;
    fs::path csv_file;
    fs::path image_dir_path;
};

JobInputs check_inputs(const RunCsvJobArgs& args) {
    if (text_rules::is_blank(args.runtime_dir)) {
        throw ValidationError(QStringLiteral("runtimeディレクトリが未設定です。"), {.code = QStringLiteral("E2020")});
    }
    JobInputs inputs{.state_file = _resolve_state_file_path(args.state_path, CSV_JOB_MESSAGES)};
    _set_playwright_runtime(args.runtime_dir);
    inputs.csv_file = paths::expand_and_resolve(args.csv_path);
    if (!paths::exists(inputs.csv_file)) {
        throw ValidationError(QStringLiteral("CSVが見つかりません: ") + path_text(inputs.csv_file),
                              {.code = QStringLiteral("E2022")});
    }
    inputs.image_dir_path = paths::expand_and_resolve(args.images_dir);
    if (!paths::is_directory(inputs.image_dir_path)) {
        throw ValidationError(QStringLiteral("画像フォルダが見つかりません: ") + path_text(inputs.image_dir_path),
                              {.code = QStringLiteral("E2023")});
    }
    if (args.sleep_value < 3 || args.sleep_value > 10) {
        throw ValidationError(QStringLiteral("操作間の待機時間は3〜10秒で指定してください。"),
                              {.code = QStringLiteral("E2025")});
    }
    return inputs;
}

}  // namespace

bool _interruptible_sleep(int sleep_value, const StopPredicate& is_force_stop) {
    const double target = sleeper::uniform_seconds(sleep_value, sleep_value + 2.0);
    double elapsed = 0;
    while (elapsed < target) {
        if (is_force_stop()) return true;
        const double wait = std::min(0.1, target - elapsed);
        sleeper::sleep_seconds(wait);
        elapsed += wait;
    }
    return false;
}

void run_csv_job(const RunCsvJobArgs& args) {
    const StopPredicate is_force_stop = args.is_force_stop ? args.is_force_stop : [] { return false; };
    const ProgressSink progress = args.progress_callback ? args.progress_callback : [](const ProgressPayload&) {};

    const JobInputs inputs = check_inputs(args);
    const QList<CsvRow> rows = _read_csv_rows(inputs.csv_file);

    const fs::path state_dir = inputs.state_file.parent_path();
    const fs::path result_path = state_dir / "result.csv";
    const fs::path result_log_dir = state_dir / "log";
    const qint64 total = rows.size();
    Counts counts;
    progress(payload(total, 0, QStringLiteral("-"), counts, QStringLiteral("ready")));

    // Declared before the session, so the file is closed after the browser on every way out.
    ResultOutput result = _open_result_writer(result_path);
    UploadSession session = _iter_upload_session({.state_path = inputs.state_file, .headless = args.headless});

    for (qint64 index = 1; index <= total; ++index) {
        const CsvRow& row = rows[index - 1];
        const qint64 row_no = index + 1;
        const QString row_filename = trimmed_cell(row, QStringLiteral("filename"));
        progress(payload(total, index, row_filename, counts, QStringLiteral("running")));

        _validate_row(row, row_no, inputs.image_dir_path);
        const UploadRow row_data = upload_row(row, row_filename);
        const QString row_log = _format_row_settings_log({
            .row_no = row_no,
            .row_data = row_data,
            .min_size_csv = trimmed_cell(row, QStringLiteral("min_size")),
            .exclusive_csv = trimmed_cell(row, QStringLiteral("exclusive")),
            .subscription_csv = trimmed_cell(row, QStringLiteral("subscription")),
            .ai_generated_csv = trimmed_cell(row, QStringLiteral("ai_generated")),
            .dry_run = args.dry_run,
        });
        args.log(row_log);
        log_info(row_log);

        QString status = QStringLiteral("ok");
        QString message;
        try {
            uploader::upload_one({.row = row_data,
                                  .images_dir = inputs.image_dir_path,
                                  .page = session.page(),
                                  .log_dir = result_log_dir,
                                  .dry_run = args.dry_run,
                                  .sleep_value = args.sleep_value,
                                  .should_abort = is_force_stop});
            if (args.dry_run) status = QStringLiteral("dry_run");
            ++counts.success;
        } catch (const std::exception& failure) {
            message = errors::error_text(failure);
            const QString row_text = QStringLiteral("row=") + QString::number(row_no);
            if (errors::is_forced_stop(failure)) {
                status = QStringLiteral("aborted");
                ++counts.aborted;
                args.log(row_text + QStringLiteral(" 強制停止: ") + message);
            } else {
                status = QStringLiteral("error");
                ++counts.error;
                const QString line = row_text + QStringLiteral(" 投稿失敗: ") + message;
                args.log(line);
                log_error(line);
            }
        }

        result.writer.write({.index = index,
                             .filename = row_data.filename,
                             .status = status,
                             .message = message,
                             .timestamp = _result_timestamp(QDateTime::currentDateTime())});
        result.file->flush();
        progress(payload(total, index, row_data.filename, counts, status));

        if (status == QStringLiteral("aborted")) break;
        if (index < total && _interruptible_sleep(args.sleep_value, is_force_stop)) {
            args.log(QStringLiteral("停止要求を検出したため、待機を中断します。"));
            break;
        }
    }

    session.close();
    result.file->close();
    args.log(QStringLiteral("CSV実行完了: ") + path_text(result_path));
}

}  // namespace morvu_uploader_gui::core::use_cases
