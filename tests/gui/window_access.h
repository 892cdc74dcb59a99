#pragma once
// The tests' one way into the window past its buttons and boxes: the handlers that no user
// action reaches on its own (a failure payload of any shape, a task body standing in for the
// engine, a progress payload, a line for the log view), each forwarded unchanged.

#include "morvu_uploader_gui/gui/main_window.h"

#include <utility>

namespace morvu_uploader_gui::gui {

class MainWindowTestAccess {
public:
    explicit MainWindowTestAccess(MainWindow& window) : window_(window) {}

    bool confirm_action(const QString& action_name) { return window_._confirm_action(action_name); }
    bool validate_inputs(const ValidateOptions& options) { return window_._validate_inputs(options); }
    void run_handler(const std::function<void()>& handler) { window_._run_handler(handler); }

    // Starts `body` as the window's task `name`, or as a task the window does not know, whose
    // label is its name and which shows no completion box.
    void run_task(const QString& name, TaskBody body) {
        const Task* known = find_task(name);
        window_._run_task(known ? *known : Task{.name = name, .label = name, .confirmation = name}, std::move(body));
    }
    void on_stop() { window_._on_stop(); }
    void on_task_failed(const FailurePayload& payload) { window_._on_task_failed(payload); }

    void on_progress(const ProgressPayload& payload) { window_._on_progress(payload); }
    void reset_status_labels() { window_._reset_status_labels(); }
    void set_buttons_enabled(bool enabled, const ButtonOptions& options = {}) {
        window_._set_buttons_enabled(enabled, options);
    }
    void append_log(const QString& message) { window_._append_log(message); }

    settings::AppSettings collect_settings() const { return window_._collect_settings(); }
    void apply_settings(const settings::AppSettings& settings) { window_._apply_settings(settings); }

private:
    MainWindow& window_;
};

inline MainWindowTestAccess access(MainWindow& window) { return MainWindowTestAccess(window); }

}  // namespace morvu_uploader_gui::gui
