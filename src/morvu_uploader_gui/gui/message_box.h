#pragma once
// The window's message boxes. Their texts carry what came from outside (CSV cells, paths,
// error texts), which Qt's own static boxes would render as markup whenever it looks like
// some: these show every text as it is.

#include <QMessageBox>
#include <QString>

namespace morvu_uploader_gui::gui {

// A modal box as QMessageBox's static functions show it (without a default button named, the
// first one that accepts is the default), its text always plain. Returns the button that
// closed it, NoButton when it was closed otherwise.
QMessageBox::StandardButton show_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                             QMessageBox::StandardButton default_button = QMessageBox::NoButton);

}  // namespace morvu_uploader_gui::gui
