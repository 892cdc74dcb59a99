// The start-up benchmark's real floor: the same form, compiled by uic instead of read at run
// time, in a main window with our title and our first log line, so it shows what our window
// shows with nothing loaded from files (no form, no settings, no log setup).

#include "ui_main_window.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    auto* form = new QWidget(&window);
    Ui::MainWindowForm ui;
    ui.setupUi(form);
    window.setCentralWidget(form);
    window.setWindowTitle(QStringLiteral("MORVU Uploader"));
    ui.logTextEdit->append(QStringLiteral("[00:00:00] MORVU Uploader GUI initialized."));
    window.show();
    return QApplication::exec();
}
