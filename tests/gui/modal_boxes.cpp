/*
 * Lets GUI tests drive modal boxes. answer_boxes runs an action while a 5 ms timer polls for the
 * active modal widget; it records each new box it finds and applies the next Answer in order, and
 * it closes any box beyond the answers unanswered. message_box and confirmation build expected
 * SeenBox values to compare against the recorded ones, and PrintTo lets gtest print a mismatch
 * readably.
 */
#include "gui/modal_boxes.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace gui_test {

namespace {

// Far beyond what answering a box takes, even on a busy machine.
constexpr qint64 kDeadlineMs = 60000;

// The kind comes from the widget's class name. Text, format, icon and buttons are filled only for
// a QMessageBox, so any other dialog keeps the defaults for those fields.
SeenBox seen(QWidget* box) {
    SeenBox shown{.kind = QString::fromLatin1(box->metaObject()->className()), .title = box->windowTitle()};
    if (auto* message = qobject_cast<QMessageBox*>(box)) {
        // A long text is shown in a plain-text view in the label's place.
        const auto* view = message->findChild<QPlainTextEdit*>(QStringLiteral("messageTextView"));
        shown.text = view ? view->toPlainText() : message->text();
        shown.text_format = view ? Qt::PlainText : message->textFormat();
        shown.icon = message->icon();
        shown.buttons = message->standardButtons();
        if (auto* default_button = message->defaultButton()) {
            shown.default_button = message->standardButton(default_button);
        }
    }
    return shown;
}

// reject() ends a dialog's exec with Rejected, which close() alone gives no such result for. Any
// other widget is simply closed.
void close_box(QWidget* box) {
    if (auto* dialog = qobject_cast<QDialog*>(box))
        dialog->reject();
    else
        box->close();
}

}  // namespace

void PrintTo(const SeenBox& box, std::ostream* out) {
    *out << "{" << box.kind.toStdString() << " title=\"" << box.title.toStdString() << "\" text=\"" << box.text.toStdString()
         << "\" format=" << box.text_format << " icon=" << box.icon << " buttons=0x" << std::hex << box.buttons.toInt()
         << " default=0x" << box.default_button << std::dec << "}";
}

// text_format is left at its default, so an expected box compares equal only when the seen box has
// that same format.
SeenBox message_box(const QString& title, const QString& text, QMessageBox::Icon icon, QMessageBox::StandardButtons buttons,
                    QMessageBox::StandardButton default_button) {
    return {.kind = QStringLiteral("QMessageBox"),
            .title = title,
            .text = text,
            .icon = icon,
            .buttons = buttons,
            .default_button = default_button};
}

// A Yes/No question with No as the default. For example, "X" gives the title "Xの確認" and the text
// "Xを実行しますか？".
SeenBox confirmation(const QString& action_name) {
    return message_box(action_name + QStringLiteral("の確認"), action_name + QStringLiteral("を実行しますか？"),
                       QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
}

Answer press(QMessageBox::StandardButton button) {
    return [button](QWidget* box) {
        auto* message = qobject_cast<QMessageBox*>(box);
        QAbstractButton* target = message ? message->button(button) : nullptr;
        // Records a failure and closes the box, so the action that opened it returns instead of
        // waiting forever.
        if (!target) {
            ADD_FAILURE() << "the box has no such button: " << box->windowTitle().toStdString();
            close_box(box);
            return;
        }
        target->click();
    };
}

Answer press_enter() {
    return [](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); };
}

Answer press_escape() {
    return [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); };
}

// The timer can fire during action() because a modal box's own event loop keeps processing timers
// on this thread.
std::vector<SeenBox> answer_boxes(const std::function<void()>& action, std::vector<Answer> answers) {
    std::vector<SeenBox> boxes;
    std::size_t next = 0;
    QPointer<QWidget> answered;
    QElapsedTimer since_answer;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !box->isVisible()) return;
        // The box answered last is still open. It is left a deadline to close before it is closed
        // here with a failure.
        if (box == answered) {
            // The answer did not close it.
            if (since_answer.elapsed() > kDeadlineMs) {
                ADD_FAILURE() << "a box stayed open after its answer: " << box->windowTitle().toStdString();
                close_box(box);
            }
            return;
        }
        boxes.push_back(seen(box));
        // A QPointer becomes null when its box is destroyed. A later box created at the same
        // address is then not mistaken for the answered one.
        answered = box;
        since_answer.start();
        if (next < answers.size()) {
            answers[next++](box);
        } else {
            close_box(box);
        }
    });
    poll.start();
    action();
    poll.stop();
    // Unused answers mean fewer boxes appeared than the test expected.
    EXPECT_EQ(next, answers.size()) << "fewer boxes than answers";
    return boxes;
}

}  // namespace gui_test
