#pragma once
// The window's background tasks as data: one row per task, with what the window asks before it,
// shows while and after it runs, and the body that calls the engine. A new task is a new row
// here and its button in the form.

#include "morvu_uploader_gui/gui/worker.h"
#include "morvu_uploader_gui/settings.h"

#include <QString>
#include <QStringView>

#include <span>

namespace morvu_uploader_gui::gui {

// A task body before it is bound to the settings read when its task starts. It runs on the
// task's thread and reaches the window only through the three sinks: no widget, no window.
using EngineTask = TaskOutcome (*)(const settings::AppSettings& settings, const core::use_cases::LogSink& log,
                                   const core::use_cases::StopPredicate& is_force_stop,
                                   const core::use_cases::ProgressSink& progress);

struct Task {
    QString name;                      // internal name: the worker's, the records' and the failure payload's
    QString label;                     // the log view's lines, the records and the boxes' titles
    QString confirmation;              // the action the Yes/No question before it names
    QString completion;                // the information box once it has ended; empty: no box
    QString already_done;              // the log line and the box instead when the body answers already_done
    bool checks_inputs_first = false;  // the pre-run check comes before the question
    bool shows_progress = false;       // the status labels are reset when it starts
    bool stoppable = false;            // the stop button may ask it to stop
    const char* button = nullptr;      // object name of the form's button that starts it
    EngineTask body = nullptr;
};

// The window's tasks, in the order of their buttons in the form.
std::span<const Task> window_tasks();

// The task of that internal name, or none.
const Task* find_task(QStringView name);

// The label of a task's internal name; a name that is no task's is its own label.
QString _task_label(const QString& name);

}  // namespace morvu_uploader_gui::gui
