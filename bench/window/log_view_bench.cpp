// The log view only grows: 100,000 lines appended to the real window's view, each followed by
// the event processing that paints it, as lines arriving from a task are (with NOPAINT set in
// the environment: appended alone, nothing painted). Prints the time per line of the first and
// of the last 1,000 lines and the resident memory before and after.
// Usage: log_view_bench [lines]. Run it from an application tree (it reads the settings).

#include "gui/window_access.h"
#include "morvu_uploader_gui/gui/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>

using morvu_uploader_gui::gui::MainWindow;

namespace {

double resident_mb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int sample = 1000;
    const bool paint_each = !qEnvironmentVariableIsSet("NOPAINT");
    QApplication application(argc, argv);
    MainWindow window;
    window.show();
    QApplication::processEvents();
    const double rss_before = resident_mb();

    QElapsedTimer timer;
    double first_ms = 0;
    double last_ms = 0;
    timer.start();
    for (int i = 0; i < lines; ++i) {
        if (i == lines - sample) timer.restart();
        access(window).append_log(QStringLiteral("進捗更新: %1_夕焼けの海.png status=ok").arg(i, 6, 10, QChar(u'0')));
        if (paint_each) QApplication::processEvents();
        if (i == sample - 1) first_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    }
    last_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const double rss_after = resident_mb();

    std::printf("lines=%d\nfirst_us_per_line=%.1f\nlast_us_per_line=%.1f\nrss_before_mb=%.1f\nrss_after_mb=%.1f\n", lines,
                first_ms * 1000 / sample, last_ms * 1000 / sample, rss_before, rss_after);
    return 0;
}
