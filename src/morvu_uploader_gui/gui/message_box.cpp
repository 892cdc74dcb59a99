#include "morvu_uploader_gui/gui/message_box.h"

namespace morvu_uploader_gui::gui {

QMessageBox::StandardButton show_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons,
                                             QMessageBox::StandardButton default_button) {
    QMessageBox box(icon, title, QString(), buttons, parent);
    // Set before the text: the box decides on markup as the text arrives.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (default_button == QMessageBox::NoButton) {
        // As the static functions choose: the first button, in Qt's order, that accepts.
        for (uint mask = QMessageBox::FirstButton; mask <= QMessageBox::LastButton; mask <<= 1) {
            QAbstractButton* button =
                (buttons & mask) ? box.button(static_cast<QMessageBox::StandardButton>(mask)) : nullptr;
            if (button && box.buttonRole(button) == QMessageBox::AcceptRole) {
                box.setDefaultButton(static_cast<QMessageBox::StandardButton>(mask));
                break;
            }
        }
    } else {
        box.setDefaultButton(default_button);
    }
    box.exec();
    return box.standardButton(box.clickedButton());
}

}  // namespace morvu_uploader_gui::gui
