#pragma once
// A message box for a text that may be far taller than the screen (the pre-run check lists
// every problem it found, one line each, tens of thousands of them): the whole text in the one
// box, in a read-only plain-text view that lays out only the lines it shows and scrolls within
// the box; the box within the screen and its button in reach.

#include <QMessageBox>
#include <QString>

#include <memory>

namespace morvu_uploader_gui::gui {

// The box, built and not yet shown: a warning with the OK button alone, as
// QMessageBox::warning shows one, its text in the view named "messageTextView" (the box's
// text() is empty). The text is shown as it is, never as markup.
std::unique_ptr<QMessageBox> make_long_warning(QWidget* parent, const QString& title, const QString& text);

// Shows that box modally and returns once it is closed. Enter and Escape close it as they close
// QMessageBox::warning's.
void show_long_warning(QWidget* parent, const QString& title, const QString& text);

}  // namespace morvu_uploader_gui::gui
