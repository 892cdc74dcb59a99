// The table of the window's tasks and their bodies, each a free function of the settings and
// the sinks, so that nothing run on a task's thread can touch the window.

#include "morvu_uploader_gui/gui/tasks.h"

#include "morvu_uploader_gui/core/use_cases.h"
#include "morvu_uploader_gui/logging_utils.h"

#include <array>

namespace morvu_uploader_gui::gui {

namespace use_cases = core::use_cases;
using settings::AppSettings;

namespace {

// Answers already_done when install_browser reports that nothing was installed now. The window
// then shows the row's already_done text in place of its completion text. The stop predicate and
// the progress sink go unused.
TaskOutcome _task_install_browser(const AppSettings& settings, const use_cases::LogSink& log,
                                  const use_cases::StopPredicate& /*_is_force_stop*/,
                                  const use_cases::ProgressSink& /*_progress*/) {
    const bool installed_now = use_cases::install_browser(settings.runtime_dir, log);
    if (installed_now) log(QStringLiteral("chromium インストール完了。"));
    logging_utils::log_info(QStringLiteral("ブラウザのインストール処理が完了しました。"));
    return installed_now ? TaskOutcome::done : TaskOutcome::already_done;
}

TaskOutcome _task_create_state_placeholder(const AppSettings& settings, const use_cases::LogSink& log,
                                           const use_cases::StopPredicate& is_force_stop,
                                           const use_cases::ProgressSink& /*_progress*/) {
    // The stop button refuses this task; only closing the window asks it to stop, which ends
    // the wait for the login instead of leaving the browser open for up to five minutes.
    use_cases::create_state({.state_path = settings.state_path,
                             .runtime_dir = settings.runtime_dir,
                             .log = log,
                             .is_force_stop = is_force_stop});
    // Answers done whenever create_state returns; its failures reach the worker only as
    // exceptions.
    return TaskOutcome::done;
}

// Passes every setting the CSV job uses, with the three sinks, in one request. The stop predicate
// is the one the stop button sets, as this is the only stoppable row.
TaskOutcome _task_run_placeholder(const AppSettings& settings, const use_cases::LogSink& log,
                                  const use_cases::StopPredicate& is_force_stop, const use_cases::ProgressSink& progress) {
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
    return TaskOutcome::done;
}

}  // namespace

// A function-local static, built once on the first call, so the span and every pointer find_task
// answers stay valid for the rest of the program.
std::span<const Task> window_tasks() {
    // Fields left out keep Task's defaults. Only the run row checks the inputs first, resets the
    // status labels and accepts the stop button. Create-state has no already_done text, so it
    // shows its completion box for either outcome.
    static const std::array<Task, 3> tasks{{
        {
            .name = QStringLiteral("install-browser"),
            .label = QStringLiteral("ブラウザのインストール"),
            .confirmation = QStringLiteral("ブラウザのインストール"),
            .completion = QStringLiteral("ブラウザのインストールが完了しました。"),
            .already_done = QStringLiteral("ブラウザは既にインストール済みです。"),
            .button = "installBrowserButton",
            .body = &_task_install_browser,
        },
        {
            .name = QStringLiteral("create-state"),
            .label = QStringLiteral("ログイン情報の作成"),
            .confirmation = QStringLiteral("ログイン情報の作成"),
            .completion = QStringLiteral("ログイン情報の作成が完了しました。"),
            .button = "createStateButton",
            .body = &_task_create_state_placeholder,
        },
        {
            .name = QStringLiteral("run"),
            .label = QStringLiteral("投稿の開始"),
            .confirmation = QStringLiteral("投稿の開始"),
            .completion = QStringLiteral("投稿処理が完了しました。"),
            .checks_inputs_first = true,
            .shows_progress = true,
            .stoppable = true,
            .button = "runButton",
            .body = &_task_run_placeholder,
        },
    }};
    return tasks;
}

// Compares names in table order and answers the first match; an unknown name answers nullptr.
const Task* find_task(QStringView name) {
    for (const Task& task : window_tasks()) {
        if (task.name == name) return &task;
    }
    return nullptr;
}

// A name that is no task's, such as "foo", comes back as its own label, so a failure payload still
// names something.
QString _task_label(const QString& name) {
    const Task* task = find_task(name);
    return task ? task->label : name;
}

}  // namespace morvu_uploader_gui::gui
