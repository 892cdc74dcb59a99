#pragma once
// The callables through which the engine reports to its caller.

#include <QString>

#include <functional>

namespace morvu_uploader_gui::core::use_cases {

// One text line per call.
using LogSink = std::function<void(const QString&)>;

// True once a forced stop was requested.
using StopPredicate = std::function<bool()>;

}  // namespace morvu_uploader_gui::core::use_cases
