// The pre-run check's report of many problems, from the box's construction to its first full
// paint under Xvfb: our box beside a bare dialog holding a read-only QPlainTextEdit of the same
// text, as large as our box (what showing the whole text in one view costs at least, the same
// lines painted). 1,000, 10,000 and 100,000
// problems, one line each as the window numbers them, the two taking turns, RUNS times each
// (the median counts); and our box alone for one problem of 5 MB, one word (a dialog with that
// line in one QPlainTextEdit takes minutes to wrap it).
// Usage: report_box_bench [runs [case]], a case by its key (all cases without one). Prints
// key=value lines for report.py.

#include "next_paint.h"

#include "morvu_uploader_gui/gui/long_message_box.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Builds a window with `build`, shows it and returns the milliseconds until the first paint of
// its text view is done; the window is gone again on return, its size left in `size`.
double time_to_first_paint(const std::function<QWidget*()>& build, QSize* size = nullptr) {
    QElapsedTimer timer;
    timer.start();
    QWidget* window = build();
    auto* view = window->findChild<QPlainTextEdit*>();
    if (!view) {
        std::fprintf(stderr, "no text view\n");
        std::exit(1);
    }
    QEventLoop loop;
    NextPaint first(view->viewport(), loop);
    // Far beyond any run worth measuring; a window that never paints must not hang the run.
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    window->show();
    if (!first.painted) loop.exec();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    if (!first.painted) {
        std::fprintf(stderr, "no paint\n");
        std::exit(1);
    }
    if (size) *size = window->size();
    delete window;
    QApplication::processEvents();
    return ms;
}

QWidget* our_box(const QString& text) {
    return morvu_uploader_gui::gui::make_long_warning(nullptr, QStringLiteral("CSVチェック"), text).release();
}

QWidget* peer_dialog(const QString& text, QSize size) {
    auto* dialog = new QDialog;
    dialog->resize(size);
    dialog->setWindowTitle(QStringLiteral("CSVチェック"));
    auto* layout = new QVBoxLayout(dialog);
    auto* view = new QPlainTextEdit(dialog);
    view->setReadOnly(true);
    view->setPlainText(text);
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    return dialog;
}

// The report as the window writes it for `count` rows whose image is missing.
QString report_text(int count) {
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        lines << QStringLiteral(
                     "%1. E2012: 画像ファイルが見つかりません (row=%2): /home/hanako/photos/2025_日本の四季/夏の海_%2.png")
                     .arg(i + 1)
                     .arg(i + 2);
    }
    return lines.join(u'\n');
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QApplication application(argc, argv);
    struct Case {
        const char* key;
        QString text;
        bool with_peer = true;
    };
    const Case cases[] = {
        {"problems_1000", report_text(1000)},
        {"problems_10000", report_text(10000)},
        {"problems_100000", report_text(100000)},
        {"one_5mb_line",
         QStringLiteral("1. E2012: 画像ファイルが見つかりません (row=2): ") + QString(5 * 1024 * 1024, u'x') +
             QStringLiteral(".png"),
         false},
    };
    // A first box of each kind, not counted: the style, fonts and glyph caches are warm after it.
    time_to_first_paint([] { return our_box(QStringLiteral("1. a")); });
    time_to_first_paint([] { return peer_dialog(QStringLiteral("1. a"), QSize(400, 300)); });
    std::printf("runs=%d\n", runs);
    for (const Case& c : cases) {
        if (argc > 2 && std::strcmp(argv[2], c.key) != 0) continue;
        std::vector<double> ours;
        std::vector<double> peer;
        QSize size;
        for (int run = 0; run < runs; ++run) {
            ours.push_back(time_to_first_paint([&] { return our_box(c.text); }, &size));
            if (c.with_peer) peer.push_back(time_to_first_paint([&] { return peer_dialog(c.text, size); }));
        }
        std::printf("%s_ours_ms=%.1f\n", c.key, median(ours));
        if (c.with_peer) std::printf("%s_peer_ms=%.1f\n", c.key, median(peer));
        std::fflush(stdout);
    }
    return 0;
}
