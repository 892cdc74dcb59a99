#pragma once
// The application's single window. Its content comes from the form main_window.ui, loaded at
// run time from <executable's folder>/morvu_uploader_gui/gui/; the class keeps references to
// the form's widgets and wires them to its handlers. The methods are spread over
// main_window_<concern>.cpp: form (construction and wiring), settings (inputs, auto-save,
// reset), checks (confirmations, pre-run check), display (status labels, buttons, log view)
// and tasks (the task buttons and the background tasks; the tasks themselves are tasks.h).

#include "morvu_uploader_gui/core/pre_run_check.h"
#include "morvu_uploader_gui/gui/tasks.h"
#include "morvu_uploader_gui/gui/worker.h"
#include "morvu_uploader_gui/settings.h"

#include <QEventLoopLocker>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTextEdit;
class QThread;

namespace morvu_uploader_gui::gui {

using core::use_cases::LogSink;
using core::use_cases::ProgressPayload;
using core::use_cases::ProgressSink;
using core::use_cases::StopPredicate;

// Named arguments of _validate_inputs (no default: callers always say which).
struct ValidateOptions {
    bool show_success_dialog;
};

// Named arguments of _save_settings_reporting_failure.
struct SaveReportOptions {
    bool report_repeated_failure = false;
};

// Named arguments of _set_buttons_enabled.
struct ButtonOptions {
    bool stop_enabled = false;
};

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // The pre-run check the window runs before an upload and from the check button.
    using CsvCheck = std::function<QStringList(const core::use_cases::CsvCheckArgs&)>;

    // Loads the form, wires it and shows the stored settings; does not show the window.
    // Throws KeruSystemError E1001 (form not loadable) or E1002 (a widget missing), and
    // whatever load_settings throws.
    explicit MainWindow(CsvCheck csv_check = &core::use_cases::collect_csv_check_errors);
    // A task still running (the event loop ended early) is asked to stop and waited for.
    ~MainWindow() override;

protected:
    // Closing the window while a task runs: the task is asked to stop and the program ends
    // once it has (main_window_tasks.cpp).
    void closeEvent(QCloseEvent* event) override;

private:
    // The tests' way to the handlers no user action reaches on its own (tests/gui).
    friend class MainWindowTestAccess;

    // Form and construction (main_window_form.cpp).
    void _load_ui();
    template <typename Widget>
    Widget* _require(const QString& name);
    void _connect_signals();

    // Inputs and settings (main_window_settings.cpp).
    void _pick_dir(QLineEdit* target, const QString& title);
    void _pick_file(QLineEdit* target, const QString& title);
    settings::AppSettings _collect_settings() const;
    void _apply_settings(const settings::AppSettings& settings);
    void _auto_save_settings();
    void _on_reset_settings();

    // Confirmations and the pre-run check (main_window_checks.cpp).
    void _on_csv_check();
    bool _confirm_action(const QString& action_name);
    bool _validate_inputs(const ValidateOptions& options);

    // Task control (main_window_tasks.cpp).
    // A task's button: the pre-run check where the task asks for it, the question, the start.
    void _on_task_button(const Task& task);
    void _on_stop();
    void _run_task(const Task& task, TaskBody body);
    void _on_task_finished(const Task& task, TaskOutcome outcome);
    void _on_task_failed(const FailurePayload& payload);
    void _cleanup_worker();

    // Progress and log display (main_window_display.cpp).
    void _reset_status_labels();
    void _on_progress(const ProgressPayload& payload);
    void _set_buttons_enabled(bool enabled, const ButtonOptions& options = {});
    void _append_log(const QString& message);

    // Runs one event handler. A failure that leaves it is reported (a log-view line and an
    // ERROR record with its trace) and goes no further, so the window stays usable. Every
    // handler the window connects runs through this.
    void _run_handler(const std::function<void()>& handler) noexcept;

    // Saves the whole record; answers whether it was saved. A failure is shown (log view and
    // ERROR record) once until a save succeeds again, so typing into a field does not repeat
    // it for every character, unless the caller asks for every failure to be shown.
    bool _save_settings_reporting_failure(const settings::AppSettings& settings, const SaveReportOptions& options = {});

    QThread* _thread = nullptr;
    TaskWorker* _worker = nullptr;
    std::optional<Task> _active_task;
    bool _suspend_auto_save = false;
    // Held from a close while a task runs until that task's thread has finished: the event
    // loop, and with it the program, goes on until then.
    std::unique_ptr<QEventLoopLocker> _exit_after_task;
    QWidget* _ui = nullptr;

    QLineEdit* _images_dir = nullptr;
    QLineEdit* _csv_path = nullptr;
    QLineEdit* _state_path = nullptr;
    QLineEdit* _runtime_dir = nullptr;
    QSpinBox* _sleep_value = nullptr;
    QCheckBox* _headless = nullptr;
    QCheckBox* _dry_run = nullptr;
    QPushButton* _images_btn = nullptr;
    QPushButton* _csv_btn = nullptr;
    QPushButton* _state_btn = nullptr;
    QPushButton* _runtime_btn = nullptr;
    // The buttons of window_tasks(), in its order.
    std::vector<QPushButton*> _task_buttons;
    QPushButton* _stop_btn = nullptr;
    QPushButton* _csv_check_btn = nullptr;
    QPushButton* _reset_settings_btn = nullptr;
    QLabel* _progress_label = nullptr;
    QLabel* _current_file_label = nullptr;
    QLabel* _success_count_label = nullptr;
    QLabel* _error_count_label = nullptr;
    QLabel* _aborted_count_label = nullptr;
    QTextEdit* _log = nullptr;

    bool _settings_save_failing = false;
    const CsvCheck _csv_check;
};

}  // namespace morvu_uploader_gui::gui
