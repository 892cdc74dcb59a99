// The log view on a long run: 100,000 lines appended to the real window's view, each followed
// by the event processing that paints it, as lines arriving from a task are. With NOPAINT set
// in the environment the lines are appended alone, the event loop never turning; with
// TURN_EVERY=n it turns after every n lines (a burst of a task's lines handled in one turn),
// which a long run for memory uses: what the view leaves for the event loop to finish stays
// until it turns. Prints the time per line of the first and the last 1,000 lines, as elapsed
// and as this process's processor time (which a busy machine disturbs less), and the resident
// memory before, after and at its peak.
// Usage: log_view_bench [lines]. Run it from an application tree (it reads the settings).

#include "gui/window_access.h"
#include "morvu_uploader_gui/gui/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

using morvu_uploader_gui::gui::MainWindow;

namespace {

// A figure of /proc/self/status in MB: VmRSS (resident now) or VmHWM (the peak).
double status_mb(const QByteArray& key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key + ':')) return line.mid(key.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

double cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int sample = 1000;
    const int turn_every =
        qEnvironmentVariableIsSet("NOPAINT") ? 0 : std::max(1, qEnvironmentVariableIntValue("TURN_EVERY"));
    QApplication application(argc, argv);
    MainWindow window;
    window.show();
    QApplication::processEvents();
    const double rss_before = status_mb("VmRSS");

    QElapsedTimer timer;
    double first_ms = 0;
    double last_ms = 0;
    double first_cpu_ms = 0;
    double cpu_start = cpu_ms();
    timer.start();
    for (int i = 0; i < lines; ++i) {
        if (i == lines - sample) {
            timer.restart();
            cpu_start = cpu_ms();
        }
        access(window).append_log(QStringLiteral("進捗更新: %1_夕焼けの海.png status=ok").arg(i, 6, 10, QChar(u'0')));
        if (turn_every && (i + 1) % turn_every == 0) QApplication::processEvents();
        if (i == sample - 1) {
            first_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            first_cpu_ms = cpu_ms() - cpu_start;
        }
    }
    last_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const double last_cpu_ms = cpu_ms() - cpu_start;
    const double rss_after = status_mb("VmRSS");
    const double rss_peak = status_mb("VmHWM");

    std::printf(
        "lines=%d\nfirst_us_per_line=%.1f\nlast_us_per_line=%.1f\nfirst_cpu_us_per_line=%.1f\n"
        "last_cpu_us_per_line=%.1f\nrss_before_mb=%.1f\nrss_after_mb=%.1f\nrss_peak_mb=%.1f\n",
        lines, first_ms * 1000 / sample, last_ms * 1000 / sample, first_cpu_ms * 1000 / sample, last_cpu_ms * 1000 / sample,
        rss_before, rss_after, rss_peak);
    return 0;
}
