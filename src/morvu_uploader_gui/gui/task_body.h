#pragma once
// What a background task of the window runs, and what it reports when it fails.

#include "morvu_uploader_gui/core/callbacks.h"
#include "morvu_uploader_gui/core/csv_job.h"

#include <QVariantMap>

#include <functional>

namespace morvu_uploader_gui::gui {

using core::use_cases::LogSink;
using core::use_cases::ProgressPayload;
using core::use_cases::ProgressSink;
using core::use_cases::StopPredicate;

// A window method with the task's settings already bound; the worker calls it on the task's
// thread with the log sink, the stop predicate and the progress sink. It fails by throwing.
using TaskBody = std::function<void(const LogSink& log, const StopPredicate& is_force_stop,
                                    const ProgressSink& progress)>;

// "task", "task_label", "message" and "detail", all texts.
using FailurePayload = QVariantMap;

}  // namespace morvu_uploader_gui::gui
