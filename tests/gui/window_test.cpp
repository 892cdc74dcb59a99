#include "gui/window_test.h"

#include "morvu_uploader_gui/logging_utils.h"

#include <QRegularExpression>
#include <QTextEdit>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace fs = std::filesystem;

namespace gui_test {

SettingsWrites::SettingsWrites(const fs::path& data_dir) {
    fs::create_directories(data_dir);
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0);
    // The temporary file's own event (a unique name each time) stands between two renames
    // over settings.json, which inotify would otherwise merge into one event.
    EXPECT_GE(inotify_add_watch(fd_, data_dir.c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
}

SettingsWrites::~SettingsWrites() {
    if (fd_ >= 0) close(fd_);
}

int SettingsWrites::take() {
    // The event is queued by the rename itself, so every save that has returned is counted.
    int saves = 0;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = read(fd_, buffer, sizeof buffer);
        if (length <= 0) break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if ((event->mask & IN_MOVED_TO) && event->len > 0 && std::strcmp(event->name, "settings.json") == 0) ++saves;
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return saves;
}

fs::path WindowTest::app_dir() { return fs::path(qEnvironmentVariable("MORVU_GUI_TEST_TREE").toStdString()); }

void WindowTest::SetUp() {
    // Tests of one process share its tree, one after the other: each starts from a clean one.
    fs::remove_all(app_dir() / "data");
    fs::remove_all(app_dir() / "log");
    morvu_uploader_gui::logging_utils::configure_logging();
}

std::unique_ptr<morvu_uploader_gui::gui::MainWindow> WindowTest::make_window() const {
    return std::make_unique<morvu_uploader_gui::gui::MainWindow>();
}

std::unique_ptr<morvu_uploader_gui::gui::MainWindow> WindowTest::make_window(
    morvu_uploader_gui::gui::MainWindow::CsvCheck csv_check) const {
    return std::make_unique<morvu_uploader_gui::gui::MainWindow>(std::move(csv_check));
}

QStringList WindowTest::log_view_lines(const QWidget& window) {
    const auto* view = window.findChild<QTextEdit*>(QStringLiteral("logTextEdit"));
    if (!view) return {};
    return view->toPlainText().split(u'\n');
}

QStringList WindowTest::log_view_messages(const QWidget& window) {
    static const QRegularExpression stamp(QStringLiteral("^\\[([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d\\] "));
    QStringList messages;
    for (const QString& line : log_view_lines(window)) {
        const QRegularExpressionMatch match = stamp.match(line);
        EXPECT_TRUE(match.hasMatch()) << line.toStdString();
        messages << line.sliced(match.hasMatch() ? match.capturedLength() : 0);
    }
    return messages;
}

QStringList WindowTest::records() {
    const QByteArray bytes = test_support::read_bytes(app_dir() / "log" / "app.log");
    return QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace gui_test
