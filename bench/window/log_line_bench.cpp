// One long line in the window's log view, through the window's own append, painted under Xvfb:
// from the append to the view laid out and painted, for lines of 64 KB, 256 KB, 1 MB and 4 MB
// (as a pre-run check writes a problem whose file-name cell is that long: one word, no place
// to break it). Each size RUNS times in a window of its own (the median counts).
// Usage: log_line_bench [runs]. Run it from an application tree (it reads the settings).
// Prints key=value lines for report.py.

#include "next_paint.h"

#include "gui/window_access.h"
#include "morvu_uploader_gui/gui/main_window.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using morvu_uploader_gui::gui::MainWindow;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double time_one_line(qsizetype length) {
    MainWindow window;
    window.show();
    auto* view = window.findChild<QTextEdit*>(QStringLiteral("logTextEdit"));
    {
        QEventLoop loop;
        NextPaint shown(view->viewport(), loop);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    const QString line =
        QStringLiteral(" - E2012: 画像ファイルが見つかりません (row=2): ") + QString(length, u'a') + QStringLiteral(".png");
    QEventLoop loop;
    NextPaint painted(view->viewport(), loop);
    // Far beyond any run worth measuring; a view that never paints must not hang the run.
    QTimer::singleShot(1200000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    access(window).append_log(line);
    if (!painted.painted) loop.exec();
    // What the view left to lay out in the background is part of the line's cost.
    view->document()->documentLayout()->documentSize();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (!painted.painted) {
        std::fprintf(stderr, "no paint\n");
        std::exit(1);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QApplication application(argc, argv);
    // A first line, not counted: fonts, glyph caches and the log file are warm after it.
    time_one_line(64 * 1024);
    std::printf("line_runs=%d\n", runs);
    const struct {
        const char* key;
        qsizetype length;
    } sizes[] = {{"64k", 64 * 1024}, {"256k", 256 * 1024}, {"1m", 1024 * 1024}, {"4m", 4 * 1024 * 1024}};
    for (const auto& size : sizes) {
        std::vector<double> times;
        for (int run = 0; run < runs; ++run) times.push_back(time_one_line(size.length));
        std::printf("line_%s_ms=%.2f\n", size.key, median(times));
        std::fflush(stdout);
    }
    return 0;
}
