#pragma once
// What the program's entry does: sets up the log, builds the Qt application and the main
// window (Qt's own texts in Japanese where the translation is found), runs the event loop until
// the window is closed, and turns the outcome into the process's exit status.

namespace morvu_uploader_gui::gui {

// The start sequence. Returns once the event loop has ended; a failure of the start leaves it
// as the exception that caused it, recorded ("GUI起動に失敗しました: %s") once the log is set up.
// The whole argument list goes to QApplication.
void application_main(int& argc, char** argv);

// application_main, and the exit status: 0 when it returned, 1 after an exception, whose type
// and text are then written to standard error and, on Windows, shown in a message box
// (start_failure.h).
int run_application(int argc, char** argv);

}  // namespace morvu_uploader_gui::gui
