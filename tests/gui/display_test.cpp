// The status labels fed by progress payloads, the button states, and the log view.

#include "gui/window_test.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTime>
#include <QVariantMap>

using namespace gui_test;
using morvu_uploader_gui::gui::MainWindow;

namespace {

// Each test gets a fresh window. The base SetUp runs first, so make_window builds it only after
// the base fixture is ready.
class Display : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window = make_window();
    }

    // Returns the five label texts in a fixed order: progress, current file, success, error,
    // aborted. The labels column of each case uses this same order.
    QStringList labels() const {
        QStringList texts;
        for (const char* name :
             {"progressLabel", "currentFileLabel", "successCountLabel", "errorCountLabel", "abortedCountLabel"}) {
            texts << widget<QLabel>(*window, name)->text();
        }
        return texts;
    }

    // Owned by the fixture and destroyed with it. Every case of a test works on this one window.
    std::unique_ptr<MainWindow> window;
};

// Builds the seven-key map the progress handler reads. Counts go in as int variants and the file
// name and status as strings.
QVariantMap payload(int total, int current, const QString& filename, int success, int error, int aborted,
                    const QString& status) {
    return {{"total", total}, {"current", current}, {"filename", filename}, {"success", success},
            {"error", error}, {"aborted", aborted}, {"status", status}};
}

}  // namespace

TEST_F(Display, EachPayloadShowsInTheLabelsAndOutcomesInTheLogView) {
    // In "odd counts", total arrives as the string "7" and still shows as 7. The unconvertible "x"
    // for current falls back to 0. And 5000000000, above the int range, shows in full rather than
    // wrapping.
    const struct {
        const char* name;
        QVariantMap payload;
        QStringList labels;
        // Statuses ready, running and the empty string add no line. Every other status, ok,
        // dry_run, error, aborted and even the unknown paused, adds one line naming the file and
        // the status.
        QString line;  // empty: no line
    } cases[] = {
        {"no entries", {}, {"0 / 0", "-", "0", "0", "0"}, {}},
        {"ready", payload(12, 0, "-", 0, 0, 0, "ready"), {"0 / 12", "-", "0", "0", "0"}, {}},
        {"running", payload(12, 3, "c.png", 2, 0, 0, "running"), {"3 / 12", "c.png", "2", "0", "0"}, {}},
        {"ok", payload(12, 3, "c.png", 3, 0, 0, "ok"), {"3 / 12", "c.png", "3", "0", "0"}, "進捗更新: c.png status=ok"},
        {"dry run",
         payload(12, 4, "夏の海.png", 4, 0, 0, "dry_run"),
         {"4 / 12", "夏の海.png", "4", "0", "0"},
         "進捗更新: 夏の海.png status=dry_run"},
        {"error",
         payload(3, 1, "a.png", 0, 1, 0, "error"),
         {"1 / 3", "a.png", "0", "1", "0"},
         "進捗更新: a.png status=error"},
        {"aborted",
         payload(3, 2, "b.png", 0, 1, 1, "aborted"),
         {"2 / 3", "b.png", "0", "1", "1"},
         "進捗更新: b.png status=aborted"},
        {"unknown status",
         payload(3, 2, "b.png", 0, 1, 1, "paused"),
         {"2 / 3", "b.png", "0", "1", "1"},
         "進捗更新: b.png status=paused"},
        {"empty status", payload(3, 3, "c.png", 1, 1, 1, ""), {"3 / 3", "c.png", "1", "1", "1"}, {}},
        // A file-name cell is shown as it is, never as markup.
        {"markup in the file name",
         payload(3, 1, "<b>bold</b>.png", 0, 1, 0, "error"),
         {"1 / 3", "<b>bold</b>.png", "0", "1", "0"},
         "進捗更新: <b>bold</b>.png status=error"},
        {"status only", {{"status", "ok"}}, {"0 / 0", "-", "0", "0", "0"}, "進捗更新: - status=ok"},
        // Counts that are not integers show as their default; large ones are not cut.
        {"odd counts",
         {{"total", "7"}, {"current", "x"}, {"success", qlonglong(5000000000)}, {"status", "running"}},
         {"0 / 7", "-", "5000000000", "0", "0"},
         {}},
    };
    // The cases run in order on one window with no reset between them. "status only" showing "0 /
    // 0" and "-" right after the markup case's "1 / 3" proves that a missing key shows its
    // default, not the earlier value.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counting the lines first lets sliced(lines_before) isolate exactly what this one payload
        // added, whatever earlier cases left in the view.
        const qsizetype lines_before = log_view_messages(*window).size();
        access(*window).on_progress(c.payload);
        EXPECT_EQ(labels(), c.labels);
        for (const char* name :
             {"progressLabel", "currentFileLabel", "successCountLabel", "errorCountLabel", "abortedCountLabel"}) {
            // Every label must stay plain text. Otherwise the "<b>bold</b>.png" name would render
            // as bold and its text() would still match, hiding the problem.
            EXPECT_EQ(widget<QLabel>(*window, name)->textFormat(), Qt::PlainText) << name;
        }
        const QStringList added = log_view_messages(*window).sliced(lines_before);
        EXPECT_EQ(added, c.line.isEmpty() ? QStringList() : QStringList{c.line});
    }
    // After the last case (showing "0 / 7" and "5000000000"), the reset must bring back the same
    // defaults an empty payload gives.
    access(*window).reset_status_labels();
    EXPECT_EQ(labels(), QStringList({"0 / 0", "-", "0", "0", "0"}));
    EXPECT_EQ(records().size(), 1);  // none of this writes to the application log
}

// The five action buttons follow the enabled flag together, and the stop button follows only its
// own option. The pickers, line edits, spin box, check boxes and log view stay enabled in every
// combination.
TEST_F(Display, ButtonStatesLeaveThePickersAndInputsAlone) {
    const char* const actions[] = {"installBrowserButton", "createStateButton", "runButton", "csvCheckButton",
                                   "resetSettingsButton"};
    const char* const always_usable[] = {"imagesDirButton",   "csvPathButton",    "statePathButton",   "runtimeDirButton",
                                         "imagesDirLineEdit", "csvPathLineEdit",  "statePathLineEdit", "runtimeDirLineEdit",
                                         "sleepValueSpinBox", "headlessCheckBox", "dryRunCheckBox",    "logTextEdit"};
    const struct {
        bool enabled;
        bool stop_enabled;
    } cases[] = {{false, false}, {false, true}, {true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled=" << c.enabled << " stop=" << c.stop_enabled);
        access(*window).set_buttons_enabled(c.enabled, {.stop_enabled = c.stop_enabled});
        for (const char* name : actions) EXPECT_EQ(widget<QPushButton>(*window, name)->isEnabled(), c.enabled) << name;
        EXPECT_EQ(widget<QPushButton>(*window, "stopButton")->isEnabled(), c.stop_enabled);
        for (const char* name : always_usable) EXPECT_TRUE(widget<QWidget>(*window, name)->isEnabled()) << name;
    }
    // The one-argument form is expected to leave the stop button disabled, so the omitted option
    // must default to off.
    access(*window).set_buttons_enabled(false);
    EXPECT_FALSE(widget<QPushButton>(*window, "stopButton")->isEnabled());
}

TEST_F(Display, TheLogViewStampsEachLineKeepsItsTextAndLosesNothing) {
    const QTime before = QTime::currentTime();
    const QStringList messages{
        "<b>not bold</b> & <a href='x'>no link</a>",
        "  leading blanks kept",
        "日本語のメッセージ",
        "",
    };
    for (const QString& message : messages) access(*window).append_log(message);
    const QTime after = QTime::currentTime();
    // sliced(1) skips the window's first line, which the check below shows is its startup message.
    // The four appended messages, including the empty one and the leading blanks, must come back
    // unchanged.
    EXPECT_EQ(log_view_messages(*window).sliced(1), messages);
    for (const QString& line : log_view_lines(*window)) {
        // The stamp takes the eight characters after each line's first character, in hours,
        // minutes and seconds.
        const QTime stamp = QTime::fromString(line.sliced(1, 8), QStringLiteral("HH:mm:ss"));
        ASSERT_TRUE(stamp.isValid()) << line.toStdString();
        // Within the seconds the appends took (a run across midnight aside).
        if (before <= after) {
            // The stamp has whole-second resolution, so the lower bound drops before's
            // milliseconds. For example, before at 10:00:00.750 becomes 10:00:00, and a stamp of
            // 10:00:00 then passes.
            EXPECT_TRUE(stamp >= before.addMSecs(-before.msec()) && stamp <= after) << line.toStdString();
        }
    }

    for (int i = 0; i < 5000; ++i) access(*window).append_log(QStringLiteral("line %1").arg(i));
    const QStringList all = log_view_messages(*window);
    // The window's startup line, the four messages and 5000 more make 5005. All must still be
    // present, so nothing may be dropped at this size.
    ASSERT_EQ(all.size(), 1 + messages.size() + 5000);
    EXPECT_EQ(all[0], QStringLiteral("MORVU Uploader GUI initialized."));
    EXPECT_EQ(all.last(), QStringLiteral("line 4999"));
}
