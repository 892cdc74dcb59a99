// The task buttons and the background tasks: one task at a time, each on a new QThread with a
// new TaskWorker running a body of the task table (tasks.h); what the window shows when a task
// ends; and closing the window while a task runs.

#include "morvu_uploader_gui/core/use_cases.h"
#include "morvu_uploader_gui/gui/main_window.h"
#include "morvu_uploader_gui/gui/message_box.h"
#include "morvu_uploader_gui/logging_utils.h"
#include "morvu_uploader_gui/path_text.h"
#include "morvu_uploader_gui/text_rules.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QThread>

#include <utility>

namespace morvu_uploader_gui::gui {

using logging_utils::log_error;
using logging_utils::log_info;
namespace use_cases = core::use_cases;

namespace {

// PLAYWRIGHT_BROWSERS_PATH as the engine will set it for this runtime folder. The engine sets
// it on the task's thread, while the GUI thread may read the environment (time zones, Qt's own
// settings, the libraries below it); setting it here first, on the GUI thread while no task
// runs, leaves the engine the same value to find and nothing to write. A folder the engine
// cannot work with is left to the engine, which reports it.
void point_browser_library_at_runtime(const QString& runtime_dir) noexcept {
    if (text_rules::is_blank(runtime_dir)) return;
    try {
        use_cases::point_browser_library_at(path_text(use_cases::browser_folder(runtime_dir)));
    } catch (...) {
    }
}

}  // namespace

void MainWindow::_on_task_button(const Task& task) {
    if (task.checks_inputs_first && !_validate_inputs({.show_success_dialog = false})) return;
    if (!_confirm_action(task.confirmation)) return;
    const settings::AppSettings settings = _collect_settings();
    // Only while no task thread exists; a start refused below changes nothing.
    if (!_thread) point_browser_library_at_runtime(settings.runtime_dir);
    _run_task(task, [body = task.body, settings](const LogSink& log, const StopPredicate& is_force_stop,
                                                 const ProgressSink& progress) {
        return body(settings, log, is_force_stop, progress);
    });
}

void MainWindow::_on_stop() {
    if (!_thread || !_worker) {
        _append_log(QStringLiteral("実行中タスクがないため停止対象がありません。"));
        return;
    }
    if (!_active_task || !_active_task->stoppable) {
        _append_log(QStringLiteral("この操作では停止できません。"));
        return;
    }
    const QMessageBox::StandardButton answer = show_message_box(
        this, QMessageBox::Question, QStringLiteral("強制停止の確認"), QStringLiteral("投稿処理を強制停止しますか？"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    // The task may have ended while the question was open; its worker is gone then.
    if (!_worker) return;
    _worker->request_stop();
    _append_log(QStringLiteral("強制停止を要求しました（処理を中断します）。"));
}

void MainWindow::_run_task(const Task& task, TaskBody body) {
    if (_thread) {
        log_error(QStringLiteral("タスク重複起動が要求されました: %s"), task.name);
        show_message_box(this, QMessageBox::Warning, QStringLiteral("実行中"), QStringLiteral("現在別タスクが実行中です。"));
        return;
    }
    _thread = new QThread(this);
    _worker = new TaskWorker(task.name, std::move(body));
    _worker->moveToThread(_thread);

    // The window's slots run through _run_handler, as every handler the window connects.
    connect(_thread, &QThread::started, _worker, &TaskWorker::run);
    connect(_worker, &TaskWorker::log, this, [this](const QString& line) { _run_handler([&] { _append_log(line); }); });
    connect(_worker, &TaskWorker::progress, this,
            [this](const QVariantMap& payload) { _run_handler([&] { _on_progress(payload); }); });
    connect(_worker, &TaskWorker::failed, this,
            [this](const QVariantMap& payload) { _run_handler([&] { _on_task_failed(payload); }); });
    connect(_worker, &TaskWorker::finished, this, [this, task](const QString& /*name*/, TaskOutcome outcome) {
        _run_handler([&] { _on_task_finished(task, outcome); });
    });
    connect(_worker, &TaskWorker::finished, _thread, &QThread::quit);
    connect(_worker, &TaskWorker::failed, _thread, &QThread::quit);
    connect(_thread, &QThread::finished, this, [this] { _run_handler([this] { _cleanup_worker(); }); });

    if (task.shows_progress) _reset_status_labels();
    _active_task = task;
    _set_buttons_enabled(false, {.stop_enabled = task.stoppable});
    log_info(QStringLiteral("タスクを開始します: %s"), task.label);
    _thread->start();
}

void MainWindow::_on_task_finished(const Task& task, TaskOutcome outcome) {
    _append_log(task.label + QStringLiteral(" 完了。"));
    log_info(QStringLiteral("タスク完了: %s"), task.label);

    QString text = task.completion;
    if (outcome == TaskOutcome::already_done && !task.already_done.isEmpty()) {
        text = task.already_done;
        _append_log(text);
    }
    // A window that was closed while the task ran shows no box: nobody is there to close it.
    if (!text.isEmpty() && !_exit_after_task) show_message_box(this, QMessageBox::Information, task.label, text);
    _set_buttons_enabled(true);
}

void MainWindow::_on_task_failed(const FailurePayload& payload) {
    const QString name = payload.value(QStringLiteral("task")).toString();
    const QString label =
        !name.isEmpty() ? _task_label(name) : payload.value(QStringLiteral("task_label"), QStringLiteral("操作")).toString();
    const QString message =
        payload.value(QStringLiteral("message"), QStringLiteral("予期せぬエラーが発生しました。")).toString();
    const QString detail = payload.value(QStringLiteral("detail"), message).toString();

    _append_log(label + QStringLiteral("でエラー: ") + message);
    log_error(QStringLiteral("%sでエラー: %s"), label, detail);
    if (!_exit_after_task) show_message_box(this, QMessageBox::Critical, label + QStringLiteral("エラー"), message);
    _set_buttons_enabled(true);
}

void MainWindow::_cleanup_worker() {
    _active_task.reset();
    TaskWorker* worker = std::exchange(_worker, nullptr);
    QThread* thread = std::exchange(_thread, nullptr);
    // `finished` is the thread's last signal; once its last steps are done nothing uses either
    // object again. The wait is that short: the thread's event loop has already ended.
    thread->wait();
    delete worker;
    thread->deleteLater();
    // A close that came while the task ran ends the program now.
    _exit_after_task.reset();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (_thread && !_exit_after_task) {
        // The window goes at once; the program goes on until the task has ended, so that its
        // browser, driver or installer is closed and no running thread is destroyed. An upload
        // stops at its next check (the row is recorded as aborted), the wait for a login ends
        // within a moment, and an install runs to its end: a browser build cut off while it is
        // unpacked would pass for installed afterwards.
        _exit_after_task = std::make_unique<QEventLoopLocker>();
        _worker->request_stop();
        log_info(QStringLiteral("ウィンドウが閉じられたため、タスクの終了を待ちます: %s"),
                 _active_task ? _active_task->label : QString());
    }
    QMainWindow::closeEvent(event);
}

MainWindow::~MainWindow() {
    if (!_thread) return;
    // Only when the event loop ended while a task still ran: the thread may not be destroyed
    // running. Its `finished` and `failed` can no longer reach the window, so the thread is
    // told to quit directly.
    _worker->request_stop();
    _thread->quit();
    _thread->wait();
    delete _worker;
}

}  // namespace morvu_uploader_gui::gui
