#pragma once
// Answering the window's modal boxes through the running application: while an action runs,
// a timer polls QApplication::activeModalWidget(), records what each box shows and answers it.
// A box beyond the expected answers is recorded and closed, and a box that an answer leaves
// open is closed after a deadline, so a wrong box fails the test instead of hanging it.

#include <QMessageBox>
#include <QString>

#include <functional>
#include <ostream>
#include <vector>

namespace gui_test {

struct SeenBox {
    QString kind;  // the class: "QMessageBox", "QFileDialog", ...
    QString title;
    QString text;  // message boxes only: what the box shows as its text
    // How it shows it: every box of the window shows its text as plain text.
    Qt::TextFormat text_format = Qt::PlainText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons = QMessageBox::NoButton;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;

    bool operator==(const SeenBox&) const = default;
};

void PrintTo(const SeenBox& box, std::ostream* out);

// A message box as the window shows them: title, text, icon, buttons and default button.
SeenBox message_box(const QString& title, const QString& text, QMessageBox::Icon icon,
                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                    QMessageBox::StandardButton default_button = QMessageBox::Ok);
// The Yes/No question before an action: "<name>の確認", "<name>を実行しますか？", No by default.
SeenBox confirmation(const QString& action_name);

// One answer: what to do with the box that is shown.
using Answer = std::function<void(QWidget* box)>;

// Clicks a standard button of a message box (a box without it fails the test).
Answer press(QMessageBox::StandardButton button);
// Presses Enter on the box, which takes its default button.
Answer press_enter();
// Presses Escape on the box, which takes its escape button.
Answer press_escape();

// Runs `action` and answers the boxes it shows, in turn, with `answers`; returns what every
// box showed, in order, the unexpected ones included.
std::vector<SeenBox> answer_boxes(const std::function<void()>& action, std::vector<Answer> answers);

}  // namespace gui_test
