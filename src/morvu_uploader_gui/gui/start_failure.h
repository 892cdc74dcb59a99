#pragma once
// The report of a start that failed, where the user can see it: standard error, and on
// Windows, where a windowed program has no console, also a message box. By then the Qt
// application is gone, so the box is the system's own.

#include <QString>

namespace morvu_uploader_gui::gui {

// The title of the box on Windows.
inline constexpr const char16_t* kStartFailureTitle = u"MORVU Uploader - 起動エラー";

// Writes `report` and a line end to standard error; on Windows then shows it in a modal box
// and returns once the user has closed it.
void report_start_failure(const QString& report);

}  // namespace morvu_uploader_gui::gui
