#pragma once
// The callables through which the engine reports to its caller.

#include <QString>

#include <functional>

namespace morvu_uploader_gui::core::use_cases {

// One text line per call.
using LogSink = std::function<void(const QString&)>;

// True once a forced stop was requested.
using StopPredicate = std::function<bool()>;

// Every operation that takes a log sink needs one: without it the first line would throw
// std::bad_function_call after something was already created or done. Throws KeruSystemError
// E2036 when `log` is empty; each operation asks before anything else.
void require_log_sink(const LogSink& log);

}  // namespace morvu_uploader_gui::core::use_cases
