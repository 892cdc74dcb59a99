// The task buttons and the background tasks: one task at a time, each on a new QThread with a
// new TaskWorker; the three engine operations as task bodies; what the window shows when a
// task ends; and closing the window while a task runs.

#include "morvu_uploader_gui/core/browser_runtime.h"
#include "morvu_uploader_gui/core/csv_job.h"
#include "morvu_uploader_gui/core/login_state.h"
#include "morvu_uploader_gui/gui/main_window.h"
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

void MainWindow::_on_install_browser() {
    if (!_confirm_action(QStringLiteral("ブラウザのインストール"))) return;
    _start_engine_task(QStringLiteral("install-browser"), &MainWindow::_task_install_browser);
}

void MainWindow::_on_create_state() {
    if (!_confirm_action(QStringLiteral("ログイン情報の作成"))) return;
    _start_engine_task(QStringLiteral("create-state"), &MainWindow::_task_create_state_placeholder);
}

void MainWindow::_on_run() {
    if (!_validate_inputs({.show_success_dialog = false})) return;
    if (!_confirm_action(QStringLiteral("投稿の開始"))) return;
    _start_engine_task(QStringLiteral("run"), &MainWindow::_task_run_placeholder);
}

void MainWindow::_on_stop() {
    if (!_thread || !_worker) {
        _append_log(QStringLiteral("実行中タスクがないため停止対象がありません。"));
        return;
    }
    if (_active_task_name != QStringLiteral("run")) {
        _append_log(QStringLiteral("この操作では停止できません。"));
        return;
    }
    const QMessageBox::StandardButton answer =
        QMessageBox::question(this, QStringLiteral("強制停止の確認"), QStringLiteral("投稿処理を強制停止しますか？"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    // The task may have ended while the question was open; its worker is gone then.
    if (!_worker) return;
    _worker->request_stop();
    _append_log(QStringLiteral("強制停止を要求しました（処理を中断します）。"));
}

void MainWindow::_start_engine_task(const QString& name, TaskMethod body) {
    const settings::AppSettings settings = _collect_settings();
    // Only while no task thread exists; a start refused below changes nothing.
    if (!_thread) point_browser_library_at_runtime(settings.runtime_dir);
    _run_task(name, [this, settings, body](const LogSink& log, const StopPredicate& is_force_stop,
                                           const ProgressSink& progress) {
        (this->*body)(settings, log, is_force_stop, progress);
    });
}

void MainWindow::_run_task(const QString& name, TaskBody task) {
    if (_thread) {
        log_error(QStringLiteral("タスク重複起動が要求されました: %s"), name);
        QMessageBox::warning(this, QStringLiteral("実行中"), QStringLiteral("現在別タスクが実行中です。"));
        return;
    }
    _thread = new QThread(this);
    _worker = new TaskWorker(name, std::move(task));
    _worker->moveToThread(_thread);

    // The window's slots run through _run_handler, as every handler the window connects.
    connect(_thread, &QThread::started, _worker, &TaskWorker::run);
    connect(_worker, &TaskWorker::log, this,
            [this](const QString& line) { _run_handler([&] { _append_log(line); }); });
    connect(_worker, &TaskWorker::progress, this,
            [this](const QVariantMap& payload) { _run_handler([&] { _on_progress(payload); }); });
    connect(_worker, &TaskWorker::failed, this,
            [this](const QVariantMap& payload) { _run_handler([&] { _on_task_failed(payload); }); });
    connect(_worker, &TaskWorker::finished, this,
            [this](const QString& finished_name) { _run_handler([&] { _on_task_finished(finished_name); }); });
    connect(_worker, &TaskWorker::finished, _thread, &QThread::quit);
    connect(_worker, &TaskWorker::failed, _thread, &QThread::quit);
    connect(_thread, &QThread::finished, this, [this] { _run_handler([this] { _cleanup_worker(); }); });

    if (name == QStringLiteral("run")) _reset_status_labels();
    if (name == QStringLiteral("install-browser")) _install_browser_installed_now = false;
    _active_task_name = name;
    _set_buttons_enabled(false, {.stop_enabled = name == QStringLiteral("run")});
    log_info(QStringLiteral("タスクを開始します: %s"), _task_label(name));
    _thread->start();
}

void MainWindow::_task_install_browser(const settings::AppSettings& settings, const LogSink& log,
                                       const StopPredicate& /*_is_force_stop*/, const ProgressSink& /*_progress*/) {
    const bool installed_now = use_cases::install_browser(settings.runtime_dir, log);
    // Read by _on_task_finished, after the worker's `finished` that follows this write.
    _install_browser_installed_now = installed_now;
    if (installed_now) log(QStringLiteral("chromium インストール完了。"));
    log_info(QStringLiteral("ブラウザのインストール処理が完了しました。"));
}

void MainWindow::_task_create_state_placeholder(const settings::AppSettings& settings, const LogSink& log,
                                                const StopPredicate& is_force_stop, const ProgressSink& /*_progress*/) {
    // The stop button refuses this task; only closing the window asks it to stop, which ends
    // the wait for the login instead of leaving the browser open for up to five minutes.
    use_cases::create_state({.state_path = settings.state_path,
                             .runtime_dir = settings.runtime_dir,
                             .log = log,
                             .is_force_stop = is_force_stop});
}

void MainWindow::_task_run_placeholder(const settings::AppSettings& settings, const LogSink& log,
                                       const StopPredicate& is_force_stop, const ProgressSink& progress) {
    use_cases::run_csv_job({
        .csv_path = settings.csv_path,
        .images_dir = settings.images_dir,
        .state_path = settings.state_path,
        .runtime_dir = settings.runtime_dir,
        .sleep_value = settings.sleep_value,
        .headless = settings.headless,
        .dry_run = settings.dry_run,
        .log = log,
        .is_force_stop = is_force_stop,
        .progress_callback = progress,
    });
}

void MainWindow::_on_task_finished(const QString& name) {
    const QString label = _task_label(name);
    _append_log(label + QStringLiteral(" 完了。"));
    log_info(QStringLiteral("タスク完了: %s"), label);

    QString text;
    if (name == QStringLiteral("install-browser")) {
        if (_install_browser_installed_now) {
            text = QStringLiteral("ブラウザのインストールが完了しました。");
        } else {
            text = QStringLiteral("ブラウザは既にインストール済みです。");
            _append_log(text);
        }
    } else if (name == QStringLiteral("create-state")) {
        text = QStringLiteral("ログイン情報の作成が完了しました。");
    } else if (name == QStringLiteral("run")) {
        text = QStringLiteral("投稿処理が完了しました。");
    }
    // A window that was closed while the task ran shows no box: nobody is there to close it.
    if (!text.isEmpty() && !_exit_after_task) QMessageBox::information(this, label, text);
    _set_buttons_enabled(true);
}

void MainWindow::_on_task_failed(const FailurePayload& payload) {
    const QString name = payload.value(QStringLiteral("task")).toString();
    const QString label = !name.isEmpty() ? _task_label(name)
                                          : payload.value(QStringLiteral("task_label"), QStringLiteral("操作")).toString();
    const QString message =
        payload.value(QStringLiteral("message"), QStringLiteral("予期せぬエラーが発生しました。")).toString();
    const QString detail = payload.value(QStringLiteral("detail"), message).toString();

    _append_log(label + QStringLiteral("でエラー: ") + message);
    log_error(QStringLiteral("%sでエラー: %s"), label, detail);
    if (!_exit_after_task) QMessageBox::critical(this, label + QStringLiteral("エラー"), message);
    _set_buttons_enabled(true);
}

void MainWindow::_cleanup_worker() {
    _active_task_name.reset();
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
                 _task_label(_active_task_name.value_or(QString())));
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
