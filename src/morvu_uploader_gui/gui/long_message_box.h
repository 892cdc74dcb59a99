#pragma once
// A message box for a text that may be taller than the screen (the pre-run check lists every
// problem it found): the whole text in the one box, scrolling within it, the box within the
// screen's available height and its buttons in reach.

#include <QMessageBox>
#include <QString>

namespace morvu_uploader_gui::gui {

// As QMessageBox::warning with the OK button alone: modal, returns once it is closed. Enter and
// Escape close it as they close that box.
void show_long_warning(QWidget* parent, const QString& title, const QString& text);

}  // namespace morvu_uploader_gui::gui
