// The CSV job: the entry checks, then one browser session in which every row is uploaded in
// file order, each outcome appended to result.csv and reported, with a random wait between
// rows that a stop request cuts short.

#include "morvu_uploader_gui/core/csv_job.h"

#include "morvu_uploader_gui/core/browser_runtime.h"
#include "morvu_uploader_gui/core/csv_input.h"
#include "morvu_uploader_gui/core/login_state.h"
#include "morvu_uploader_gui/core/result_csv.h"
#include "morvu_uploader_gui/core/row_settings.h"
#include "morvu_uploader_gui/core/sleep_value.h"
#include "morvu_uploader_gui/core/sleeper.h"
#include "morvu_uploader_gui/core/upload_session.h"
#include "morvu_uploader_gui/core/uploader.h"
#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/logging_utils.h"
#include "morvu_uploader_gui/paths.h"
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

    void count(ProgressStatus outcome) {
        switch (outcome) {
        case ProgressStatus::ok:
        case ProgressStatus::dry_run: ++success; break;
        case ProgressStatus::error: ++error; break;
        case ProgressStatus::aborted: ++aborted; break;
        case ProgressStatus::ready:
        case ProgressStatus::running: break;
        }
    }
};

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

// ---------------------------------------------------------------------------------------------
// Entry checks and the CSV read: nothing is sent or opened yet.

// The job's form of a typed path. An empty text stands for the working folder, which is what
// a relative path is taken against (an empty path has no absolute form of its own).
fs::path job_path(const QString& text) {
    return paths::expand_and_resolve(text.isEmpty() ? QStringView(u".") : QStringView(text));
}

// The job once its entry checks passed and its CSV was read.
struct Job {
    const RunCsvJobArgs& args;
    StopPredicate is_force_stop;
    ProgressSink progress;
    fs::path state_file;
    fs::path image_dir_path;
    QList<CsvRow> rows;
    fs::path result_path;
    fs::path result_log_dir;
    Counts counts;

    qint64 total() const { return rows.size(); }

    void report(qint64 current, const QString& filename, ProgressStatus status) const {
        progress(ProgressPayload{{QStringLiteral("total"), total()},
                                 {QStringLiteral("current"), current},
                                 {QStringLiteral("filename"), filename},
                                 {QStringLiteral("success"), counts.success},
                                 {QStringLiteral("error"), counts.error},
                                 {QStringLiteral("aborted"), counts.aborted},
                                 {QStringLiteral("status"), status_text(status)}});
    }
};

Job prepare(const RunCsvJobArgs& args) {
    // Asked before anything starts: a missing log sink would otherwise surface only at the
    // completion line, after the whole upload.
    require_log_sink(args.log);
    if (text_rules::is_blank(args.runtime_dir)) {
        throw ValidationError(QStringLiteral("runtimeディレクトリが未設定です。"), {.code = QStringLiteral("E2020")});
    }
    const fs::path state_file = _resolve_state_file_path(args.state_path, CSV_JOB_MESSAGES);
    _set_playwright_runtime(args.runtime_dir);
    const fs::path csv_file = job_path(args.csv_path);
    if (!paths::exists(csv_file)) {
        throw ValidationError(QStringLiteral("CSVが見つかりません: ") + path_text(csv_file),
                              {.code = QStringLiteral("E2022")});
    }
    const fs::path image_dir_path = job_path(args.images_dir);
    if (!paths::is_directory(image_dir_path)) {
        throw ValidationError(QStringLiteral("画像フォルダが見つかりません: ") + path_text(image_dir_path),
                              {.code = QStringLiteral("E2023")});
    }
    if (!sleep_value_in_range(args.sleep_value)) {
        throw ValidationError(sleep_value_range_message(), {.code = QStringLiteral("E2025")});
    }
    const fs::path state_dir = state_file.parent_path();
    return Job{
        .args = args,
        .is_force_stop = args.is_force_stop ? args.is_force_stop : [] { return false; },
        .progress = args.progress_callback ? args.progress_callback : [](const ProgressPayload&) {},
        .state_file = state_file,
        .image_dir_path = image_dir_path,
        .rows = _read_csv_rows(csv_file),
        .result_path = state_dir / "result.csv",
        .result_log_dir = state_dir / "log",
        .counts = {},
    };
}

// ---------------------------------------------------------------------------------------------
// The session: the result file, then the browser.

// Members are destroyed in reverse order, so the browser is closed before the file on every
// way out, and a browser that cannot start leaves the file closed too.
struct JobSession {
    ResultWriter result;
    UploadSession browser;
};

JobSession open_session(const Job& job) {
    return JobSession{
        .result = _open_result_writer(job.result_path),
        .browser = _iter_upload_session({.state_path = job.state_file, .headless = job.args.headless}),
    };
}

// ---------------------------------------------------------------------------------------------
// The rows

struct RowOutcome {
    ProgressStatus status;
    QString message;
};

// The upload of one row; a failure of it is the row's outcome, its line sent.
RowOutcome upload(const Job& job, const UploadRow& row_data, qint64 row_no, const playwright::Page& page) {
    try {
        uploader::upload_one({.row = row_data,
                              .images_dir = job.image_dir_path,
                              .page = page,
                              .log_dir = job.result_log_dir,
                              .dry_run = job.args.dry_run,
                              .sleep_value = job.args.sleep_value,
                              .should_abort = job.is_force_stop});
        return {job.args.dry_run ? ProgressStatus::dry_run : ProgressStatus::ok, QString()};
    } catch (const std::exception& failure) {
        const QString message = errors::error_text(failure);
        const QString row_text = QStringLiteral("row=") + QString::number(row_no);
        if (errors::is_forced_stop(failure)) {
            job.args.log(row_text + QStringLiteral(" 強制停止: ") + message);
            return {ProgressStatus::aborted, message};
        }
        const QString line = row_text + QStringLiteral(" 投稿失敗: ") + message;
        job.args.log(line);
        log_error(line);
        return {ProgressStatus::error, message};
    }
}

// One row, from its "running" payload to its outcome payload; its outcome.
ProgressStatus run_row(Job& job, qint64 index, JobSession& session) {
    const CsvRow& row = job.rows[index - 1];
    const qint64 row_no = index + 1;
    const QString row_filename = trimmed_cell(row, QStringLiteral("filename"));
    job.report(index, row_filename, ProgressStatus::running);

    _validate_row(row, row_no, job.image_dir_path);
    const UploadRow row_data = upload_row(row, row_filename);
    const QString row_log = _format_row_settings_log({
        .row_no = row_no,
        .row_data = row_data,
        .min_size_csv = trimmed_cell(row, QStringLiteral("min_size")),
        .exclusive_csv = trimmed_cell(row, QStringLiteral("exclusive")),
        .subscription_csv = trimmed_cell(row, QStringLiteral("subscription")),
        .ai_generated_csv = trimmed_cell(row, QStringLiteral("ai_generated")),
        .dry_run = job.args.dry_run,
    });
    job.args.log(row_log);
    log_info(row_log);

    const RowOutcome outcome = upload(job, row_data, row_no, session.browser.page());
    job.counts.count(outcome.status);
    // Written straight to the file, so the line is there before the outcome payload goes.
    session.result.write({.index = index,
                          .filename = row_data.filename,
                          .status = outcome.status,
                          .message = outcome.message,
                          .timestamp = _result_timestamp(QDateTime::currentDateTime())});
    job.report(index, row_data.filename, outcome.status);
    return outcome.status;
}

// The rows in file order, until the last is done, a row was stopped or a stop cut the wait
// between two rows short.
void run_rows(Job& job, JobSession& session) {
    for (qint64 index = 1; index <= job.total(); ++index) {
        if (run_row(job, index, session) == ProgressStatus::aborted) return;
        if (index < job.total() && _interruptible_sleep(job.args.sleep_value, job.is_force_stop)) {
            job.args.log(QStringLiteral("停止要求を検出したため、待機を中断します。"));
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Completion: the browser closed, then the file, then the completion line.

void complete(const Job& job, JobSession& session) {
    session.browser.close();
    session.result.close();
    job.args.log(QStringLiteral("CSV実行完了: ") + path_text(job.result_path));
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
    Job job = prepare(args);
    job.report(0, QStringLiteral("-"), ProgressStatus::ready);
    JobSession session = open_session(job);
    run_rows(job, session);
    complete(job, session);
}

}  // namespace morvu_uploader_gui::core::use_cases
