// Shows the real window as a user sees it after a finished upload of 24 images, then takes a
// picture of the screen with ImageMagick's `import` (docs/screenshot runs it under Xvfb).
// Usage: window_screenshot <output.png>. Run it from an application tree of its own: it saves
// the settings it shows.

#include "gui/window_access.h"
#include "morvu_uploader_gui/gui/main_window.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>

#include <cstdio>

using morvu_uploader_gui::gui::MainWindow;

namespace {

// The 24 names set the run's total through std::size, and each one has a three-digit number with
// an underscore before it and ".png" after it, which row_line relies on when it cuts out the
// title.
const char* const kFiles[] = {
    "001_朝の海岸.png",   "002_港の灯台.png",   "003_青い空と雲.png", "004_桜並木.png",     "005_春の公園.png",
    "006_竹林の小道.png", "007_夏祭り.png",     "008_花火大会.png",   "009_ひまわり畑.png", "010_雨上がりの街.png",
    "011_紅葉の山.png",   "012_古い神社.png",   "013_秋の田園.png",   "014_雪の朝.png",     "015_冬の湖.png",
    "016_星空.png",       "017_夜の商店街.png", "018_猫の昼寝.png",   "019_駅のホーム.png", "020_喫茶店.png",
    "021_市場の朝.png",   "022_雨の路地.png",   "023_霧の森.png",     "024_夕焼けの海.png",
};

// Builds the log line for one row. The reported row is one more than the loop's row, and the title
// is the file name without its first four and last four characters. For example, row 1 with
// "001_X.png" gives row=2 and title='X'.
QString row_line(int row, const QString& file, bool dry_run) {
    return QStringLiteral(
               "row=%1 投稿前設定: filename=%2, title='%3', tags=[風景, 日本, 写真], comment=あり(len=17): "
               "季節の風景を撮影した写真です。, min_size=L->2, exclusive=OFF->False, subscription=ON->True, "
               "ai_generated=OFF->False, dry_run=%4")
        .arg(row + 1)
        .arg(file, file.sliced(4).chopped(4), dry_run ? QStringLiteral("True") : QStringLiteral("False"));
}

}  // namespace

// Takes exactly one argument, the output path; any other count prints the usage and returns 2
// before Qt starts.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_screenshot <output.png>\n");
        return 2;
    }
    // The QApplication has to exist before any widget, so it comes ahead of the MainWindow.
    QApplication application(argc, argv);
    const QString output = QString::fromLocal8Bit(argv[1]);
    MainWindow window;
    const QString home = QStringLiteral("/home/hanako/morvu");
    // dry_run here is false, like the third argument of every row_line call below, so the settings
    // shown and the log agree.
    access(window).apply_settings({
        .images_dir = home + QStringLiteral("/2025_日本の四季"),
        .csv_path = home + QStringLiteral("/2025_日本の四季/upload.csv"),
        .state_path = home + QStringLiteral("/login"),
        .runtime_dir = home + QStringLiteral("/runtime"),
        .sleep_value = 4,
        .headless = false,
        .dry_run = false,
    });

    access(window).append_log(QStringLiteral("CSVチェック成功（詳細チェック完了）。"));
    access(window).append_log(QStringLiteral("投稿の開始 を開始します。"));
    const int total = static_cast<int>(std::size(kFiles));
    // The first update has current 0, filename "-" and status ready, before any row has started.
    access(window).on_progress({{"total", total},
                                {"current", 0},
                                {"filename", "-"},
                                {"success", 0},
                                {"error", 0},
                                {"aborted", 0},
                                {"status", "ready"}});
    int success = 0;
    int error = 0;
    // Each row sends two updates: one marked running that carries the counts from before the row,
    // and one marked ok or error that carries the counts after it.
    for (int row = 1; row <= total; ++row) {
        const QString file = QString::fromUtf8(kFiles[row - 1]);
        access(window).on_progress({{"total", total},
                                    {"current", row},
                                    {"filename", file},
                                    {"success", success},
                                    {"error", error},
                                    {"aborted", 0},
                                    {"status", "running"}});
        access(window).append_log(row_line(row, file, false));
        // Only row 22 fails, and its log line reports row=23, so the run ends with 23 successes
        // and 1 error out of 24.
        const bool failed = row == 22;
        if (failed) {
            ++error;
            access(window).append_log(QStringLiteral("row=%1 投稿失敗: E2033: 投稿処理に失敗しました。").arg(row + 1));
        } else {
            ++success;
        }
        access(window).on_progress({{"total", total},
                                    {"current", row},
                                    {"filename", file},
                                    {"success", success},
                                    {"error", error},
                                    {"aborted", 0},
                                    {"status", failed ? "error" : "ok"}});
    }
    access(window).append_log(QStringLiteral("CSV実行完了: ") + home + QStringLiteral("/login/result.csv"));
    access(window).append_log(QStringLiteral("投稿の開始 完了。"));
    // The window is shown only after every update and log line, so its first paint already shows
    // the finished run.
    window.show();

    // Stays 1 if the timer never fires, which makes the program fail.
    int status = 1;
    // Long enough for the first paint on a slow machine; the picture is only for the README.
    QTimer::singleShot(2000, &window, [&] {
        // The screen is taken in device pixels (more than the window's own under a scale factor).
        const qreal ratio = window.devicePixelRatio();
        // The window's geometry is in logical pixels and the grab is in device pixels, so each
        // value is scaled and rounded. At 1.25, a frame 800 wide at x=100 becomes 1000 wide at
        // x=125.
        const QRect frame(
            QPoint(qRound(window.frameGeometry().x() * ratio), qRound(window.frameGeometry().y() * ratio)),
            QSize(qRound(window.frameGeometry().width() * ratio), qRound(window.frameGeometry().height() * ratio)));
        // This is the WIDTHxHEIGHT+X+Y geometry form that ImageMagick's -crop takes.
        const QString crop =
            QStringLiteral("%1x%2+%3+%4").arg(frame.width()).arg(frame.height()).arg(frame.x()).arg(frame.y());
        // QProcess::execute waits for import to end and returns its exit code, or a negative value
        // if it could not start or crashed. +repage drops the crop's offset from the saved
        // picture.
        status =
            QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                         QStringLiteral("-crop"), crop, QStringLiteral("+repage"), output});
        // Ends the exec below only after the picture has been taken.
        QApplication::quit();
    });
    QApplication::exec();
    // Any nonzero status, including the negative ones from QProcess, becomes exit code 1.
    return status == 0 ? 0 : 1;
}
