#pragma once
// One background task of the window, run on a thread of its own: the task body gets the
// worker's log sink, stop predicate and progress sink, and whatever it throws becomes one
// ERROR record and one `failed` with a message for the user.

#include "morvu_uploader_gui/core/callbacks.h"
#include "morvu_uploader_gui/core/csv_job.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>

namespace morvu_uploader_gui::gui {

// What a task body answers when it has returned: whether it did its work just now or found it
// already done (a browser that was installed before). `finished` carries it to the window.
enum class TaskOutcome { done, already_done };

// Reports failure only by throwing, with an exception of any type.
using TaskBody = std::function<TaskOutcome(const core::use_cases::LogSink&, const core::use_cases::StopPredicate&,
                                           const core::use_cases::ProgressSink&)>;

// What `failed` carries: the texts "task", "task_label", "message" and "detail".
using FailurePayload = QVariantMap;

// The first non-blank line of an error text, trimmed; "不明なエラー" when there is none.
QString _first_line(const std::optional<QString>& message);

// The user-facing message for an exception of any type.
QString _normalize_user_message(std::exception_ptr error);

class TaskWorker : public QObject {
    Q_OBJECT

public:
    // No parent, so that the worker can be moved to the task's thread.
    TaskWorker(QString name, TaskBody task);

    // Called on the GUI thread; the flag is never reset.
    void request_stop() noexcept;
    // The stop predicate, called by the engine on the task's thread.
    bool is_force_stop() const noexcept;

public Q_SLOTS:
    // Runs the task once, ending in exactly one of `finished` and `failed`. Never throws.
    void run() noexcept;

Q_SIGNALS:
    void finished(const QString& name, morvu_uploader_gui::gui::TaskOutcome outcome);
    void failed(const QVariantMap& payload);
    void log(const QString& line);
    void progress(const QVariantMap& payload);

private:
    void report_failure();

    const QString _name;
    const TaskBody _task;
    std::atomic<bool> _force_stop_requested{false};
};

}  // namespace morvu_uploader_gui::gui
