#include "morvu_uploader_gui/gui/worker.h"

#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/gui/tasks.h"
#include "morvu_uploader_gui/logging_utils.h"
#include "morvu_uploader_gui/text_rules.h"

#include <QStringList>

#include <utility>

namespace morvu_uploader_gui::gui {

namespace {

logging_utils::Logger& _logger = logging_utils::logger();

// The error's text for the system's own types, what() for any other exception, nothing for
// an exception that is no std::exception.
std::optional<QString> exception_text(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return errors::error_text(caught);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

QString _first_line(const std::optional<QString>& message) {
    const QStringView trimmed = text_rules::trimmed_view(message.value_or(QString()));
    if (trimmed.isEmpty()) return QStringLiteral("不明なエラー");
    // Every line boundary is white space, so the trimmed text starts with a non-empty line.
    return text_rules::trim(text_rules::split_lines(trimmed).constFirst());
}

QString _normalize_user_message(std::exception_ptr error) {
    const QString detail = _first_line(exception_text(error));
    // The browser library's launch error when no Chromium is installed in the runtime folder.
    if (detail.contains(QStringLiteral("Executable doesn't exist"))) {
        return QStringLiteral("ブラウザ実行ファイルが見つかりません。先に「ブラウザのインストール」を実行してください。");
    }
    try {
        std::rethrow_exception(error);
    } catch (const errors::KeruSystemError& own) {
        if (own.user_message && !own.user_message->isEmpty()) return _first_line(own.user_message);
        return _first_line(own.message);
    } catch (...) {
    }
    return QStringLiteral("予期せぬエラーが発生しました: ") + detail;
}

TaskWorker::TaskWorker(QString name, TaskBody task) : QObject(nullptr), _name(std::move(name)), _task(std::move(task)) {}

// The flag orders no other data, so relaxed accesses are enough.
void TaskWorker::request_stop() noexcept { _force_stop_requested.store(true, std::memory_order_relaxed); }

bool TaskWorker::is_force_stop() const noexcept { return _force_stop_requested.load(std::memory_order_relaxed); }

void TaskWorker::run() noexcept {
    try {
        Q_EMIT log(_task_label(_name) + QStringLiteral(" を開始します。"));
        const TaskOutcome outcome =
            _task([this](const QString& line) { Q_EMIT log(line); }, [this] { return is_force_stop(); },
                  [this](const core::use_cases::ProgressPayload& payload) { Q_EMIT progress(payload); });
        Q_EMIT finished(_name, outcome);
    } catch (...) {
        try {
            report_failure();
        } catch (...) {
            // Out of memory while building the report: nothing more can be told.
        }
    }
}

// Called inside the handler of the task's exception.
void TaskWorker::report_failure() {
    const std::exception_ptr error = std::current_exception();
    const QString detail = _first_line(exception_text(error));
    const QString label = _task_label(_name);
    const QString message = _normalize_user_message(error);
    if (_logger.is_debug_enabled()) {
        _logger.exception(QStringLiteral("%s 失敗: %s"), label, detail);
    } else {
        _logger.error(QStringLiteral("%s 失敗: %s"), label, detail);
    }
    Q_EMIT failed(FailurePayload{
        {QStringLiteral("task"), _name},
        {QStringLiteral("task_label"), label},
        {QStringLiteral("message"), message},
        {QStringLiteral("detail"), detail},
    });
}

}  // namespace morvu_uploader_gui::gui
