// The program's entry with a scripted user inside it, for tests of the whole process (its exit
// status, the processes it leaves behind) once a task runs: as soon as the window shows, it
// presses the button that MORVU_TEST_PRESS names and answers every question with Yes; any
// other box is written to standard error and closed. With MORVU_TEST_WAIT_MS the engine's
// waits last at most that many milliseconds each.

#include "morvu_uploader_gui/core/sleeper.h"
#include "morvu_uploader_gui/gui/application.h"
#include "morvu_uploader_gui/gui/main_window.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

void answer(QWidget* box) {
    auto* message = qobject_cast<QMessageBox*>(box);
    if (message && message->button(QMessageBox::Yes)) {
        message->button(QMessageBox::Yes)->click();
        return;
    }
    std::fprintf(stderr, "unexpected box: %s: %s\n", qUtf8Printable(box->windowTitle()),
                 message ? qUtf8Printable(message->text()) : "");
    if (auto* dialog = qobject_cast<QDialog*>(box)) {
        dialog->reject();
    } else {
        box->close();
    }
}

void start_script() {
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [button = qEnvironmentVariable("MORVU_TEST_PRESS"), pressed = false]() mutable {
        if (QWidget* box = QApplication::activeModalWidget()) {
            if (box->isVisible()) answer(box);
            return;
        }
        if (pressed) return;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<morvu_uploader_gui::gui::MainWindow*>(top);
            if (!window || !window->isVisible()) continue;
            if (auto* target = window->findChild<QPushButton*>(button)) {
                pressed = true;
                // From an event of its own, so the question it asks does not nest in this poll.
                QTimer::singleShot(0, target, &QPushButton::click);
            }
        }
    });
    poll->start();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start_script)

int main(int argc, char** argv) {
    std::optional<morvu_uploader_gui::core::sleeper::ScopedSleepFunction> short_waits;
    bool ok = false;
    const int wait_ms = qEnvironmentVariableIntValue("MORVU_TEST_WAIT_MS", &ok);
    if (ok) {
        short_waits.emplace([wait_ms](double seconds) {
            std::this_thread::sleep_for(std::min<std::chrono::duration<double>>(std::chrono::duration<double>(seconds),
                                                                                std::chrono::milliseconds(wait_ms)));
        });
    }
    return morvu_uploader_gui::gui::run_application(argc, argv);
}
