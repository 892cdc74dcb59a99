// The task control on a real window: task bodies that stand in for the engine where the
// behaviour needs no browser, the real install body against a runtime folder that holds
// Chromium and against a stand-in download host, stop requests, a refused second start,
// failure payloads, the completion boxes, the button states, and closing the window or
// destroying it while a task runs.

#include "gui/modal_boxes.h"
#include "gui/window_test.h"
#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/path_text.h"
#include "support/browser_downloads.h"
#include "support/processes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;
using namespace gui_test;
using morvu_uploader_gui::path_text;
using morvu_uploader_gui::core::use_cases::LogSink;
using morvu_uploader_gui::core::use_cases::ProgressPayload;
using morvu_uploader_gui::core::use_cases::ProgressSink;
using morvu_uploader_gui::core::use_cases::StopPredicate;
using morvu_uploader_gui::gui::MainWindow;
using morvu_uploader_gui::gui::TaskBody;

namespace {

// Far beyond what any step here takes, even on a busy machine.
constexpr int kWaitMs = 120000;

// The five buttons that start an action, all disabled while any task runs.
const char* const kActionButtons[] = {"installBrowserButton", "createStateButton", "runButton", "csvCheckButton",
                                      "resetSettingsButton"};
// Pickers and inputs that stay enabled whether or not a task runs.
const char* const kAlwaysUsable[] = {"imagesDirButton",   "csvPathButton",    "statePathButton",   "runtimeDirButton",
                                     "imagesDirLineEdit", "csvPathLineEdit",  "statePathLineEdit", "runtimeDirLineEdit",
                                     "sleepValueSpinBox", "headlessCheckBox", "dryRunCheckBox"};

// A task body standing in for an engine operation: it notes that it has started, waits until
// the test lets it go, notes what the stop predicate answers then and does `work`. Its state
// outlives the object, which lets the body go when it is destroyed: declared after the window,
// it never leaves the window waiting for a body that nobody releases.
class StandIn {
public:
    using Work = std::function<void(const LogSink&, const ProgressSink&)>;

    // All the bodies made from this object share the one State.
    explicit StandIn(Work work = {}) : state_(std::make_shared<State>()) { state_->work = std::move(work); }
    // Releasing here lets a body that is still waiting return, so a window that waits for its task
    // can finish.
    ~StandIn() { release(); }
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;

    TaskBody body() const {
        // Captures the shared pointer, so the body may run after the StandIn is gone.
        return [state = state_](const LogSink& log, const StopPredicate& is_force_stop, const ProgressSink& progress) {
            // Set before the wait, so the test can see that the body has started while it is still
            // held.
            state->started = true;
            {
                std::unique_lock lock(state->mutex);
                // The predicate covers a release that comes before the wait begins and any
                // spurious wake-up.
                state->go.wait(lock, [&] { return state->released; });
            }
            // Read only after the release, so a stop requested while the body was held is seen
            // here.
            state->stop_seen = is_force_stop();
            if (state->work) state->work(log, progress);
            // Returns done even when a stop was requested; the tests expect a stopped run to end
            // like any other.
            return morvu_uploader_gui::gui::TaskOutcome::done;
        };
    }

    // The worker posts its start line before it calls the body, so once the body runs, one
    // pass of the event loop delivers that line to the log view.
    bool wait_until_started() const {
        // qWaitFor keeps the event loop running while it polls; it gives false after kWaitMs
        // without a start.
        if (!QTest::qWaitFor([this] { return state_->started.load(); }, kWaitMs)) return false;
        QCoreApplication::processEvents();
        return true;
    }
    void release() const {
        {
            std::lock_guard lock(state_->mutex);
            // Set under the mutex, so a waiter cannot check the flag and then miss the
            // notification.
            state_->released = true;
        }
        state_->go.notify_all();
    }
    bool started() const { return state_->started; }
    bool stop_seen() const { return state_->stop_seen; }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable go;
        bool released = false;
        // Atomic because the worker thread writes them while the test thread reads them.
        std::atomic<bool> started = false;
        std::atomic<bool> stop_seen = false;
        // Empty when no work is given; the body then only waits and returns.
        Work work;
    };
    std::shared_ptr<State> state_;
};

// The window is not shown, except in the close test, which shows it itself.
class Tasks : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window = make_window();
    }

    QPushButton* button(const char* name) const { return widget<QPushButton>(*window, name); }
    // Leaves out the first line of the log view, which is there before any task starts.
    QStringList new_log_lines() const { return log_view_messages(*window).sliced(1); }
    // The records after the window's own start record.
    static QStringList task_records() { return records().sliced(1); }

    // Whether the five action buttons are `enabled`, the stop button `stop_enabled`, and the
    // pickers and inputs enabled.
    ::testing::AssertionResult buttons_are(bool enabled, bool stop_enabled) const {
        // The first widget in the wrong state is named in the failure message.
        for (const char* name : kActionButtons) {
            if (button(name)->isEnabled() != enabled) return ::testing::AssertionFailure() << name;
        }
        if (button("stopButton")->isEnabled() != stop_enabled) return ::testing::AssertionFailure() << "stopButton";
        for (const char* name : kAlwaysUsable) {
            if (!widget<QWidget>(*window, name)->isEnabled()) return ::testing::AssertionFailure() << name;
        }
        return ::testing::AssertionSuccess();
    }

    // Until the task's thread has finished and the window has let go of it: the stop handler
    // then finds no task.
    bool wait_until_idle() const {
        // Both conditions together: the thread object is gone and the window has enabled its
        // action buttons again.
        return QTest::qWaitFor(
            [this] { return !window->findChild<QThread*>() && button("installBrowserButton")->isEnabled(); }, kWaitMs);
    }

    // Starts `task` as `name`, then lets `release` run and waits until the window is idle,
    // answering the boxes with `answers`; returns the boxes shown.
    std::vector<SeenBox> run_to_end(const QString& name, const StandIn& task, std::vector<Answer> answers) {
        // The window waits for the task inside the action, so its completion box, if any, is
        // answered during the wait.
        return answer_boxes(
            [&] {
                access(*window).run_task(name, task.body());
                // Released right after the start: the body may not be waiting yet, which the
                // released flag allows for.
                task.release();
                EXPECT_TRUE(wait_until_idle());
            },
            std::move(answers));
    }

    std::unique_ptr<MainWindow> window;
    test_support::TempDir dir;
};

// Always two in total, with no errors and no aborts; only the current index, file name, success
// count and status vary.
ProgressPayload payload(int current, const QString& filename, int success, const QString& status) {
    return {{"total", 2}, {"current", current}, {"filename", filename}, {"success", success},
            {"error", 0}, {"aborted", 0},       {"status", status}};
}

}  // namespace

TEST_F(Tasks, StopWithoutATaskOnlySaysSo) {
    // Enabled by hand: on an idle window the stop button is disabled, so a click would do nothing.
    button("stopButton")->setEnabled(true);
    // No task: no question box, a single log line and no record.
    EXPECT_EQ(answer_boxes([&] { button("stopButton")->click(); }, {}), std::vector<SeenBox>{});
    EXPECT_EQ(new_log_lines(), QStringList{QStringLiteral("実行中タスクがないため停止対象がありません。")});
    EXPECT_EQ(task_records(), QStringList());
}

TEST_F(Tasks, StopRefusesTheInstallAndTheLoginStateTasks) {
    // The two tasks whose stop the window refuses.
    for (const QString& name : {QStringLiteral("install-browser"), QStringLiteral("create-state")}) {
        SCOPED_TRACE(name.toStdString());
        const StandIn task;
        const qsizetype lines_before = log_view_messages(*window).size();
        access(*window).run_task(name, task.body());
        ASSERT_TRUE(task.wait_until_started());
        // The stop button is disabled for these tasks; its handler refuses all the same.
        EXPECT_FALSE(button("stopButton")->isEnabled());
        // Calls the handler directly because the disabled button cannot be clicked.
        EXPECT_EQ(answer_boxes([&] { access(*window).on_stop(); }, {}), std::vector<SeenBox>{});
        EXPECT_EQ(log_view_messages(*window).sliced(lines_before),
                  (QStringList{morvu_uploader_gui::gui::_task_label(name) + QStringLiteral(" を開始します。"),
                               QStringLiteral("この操作では停止できません。")}));
        // The finished task still shows its completion box, answered OK.
        answer_boxes(
            [&] {
                task.release();
                EXPECT_TRUE(wait_until_idle());
            },
            {press(QMessageBox::Ok)});
        // The refusal requested no stop, so the body's predicate stayed false.
        EXPECT_FALSE(task.stop_seen());
    }
}

TEST_F(Tasks, StopAnsweredNoRequestsNothingAndYesTwiceRequestsTwice) {
    const StandIn task;
    access(*window).run_task(QStringLiteral("run"), task.body());
    ASSERT_TRUE(task.wait_until_started());
    const SeenBox question = message_box(QStringLiteral("強制停止の確認"), QStringLiteral("投稿処理を強制停止しますか？"),
                                         QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    const QString requested = QStringLiteral("強制停止を要求しました（処理を中断します）。");

    // Enter takes the default button, No, so both answers decline.
    for (const Answer& answer : {press(QMessageBox::No), press_enter()}) {
        EXPECT_EQ(answer_boxes([&] { button("stopButton")->click(); }, {answer}), std::vector<SeenBox>{question});
    }
    // Declining logs nothing beyond the start line.
    EXPECT_EQ(new_log_lines(), QStringList{QStringLiteral("投稿の開始 を開始します。")});

    for (int i = 0; i < 2; ++i) {
        // Each Yes logs its own request line, even when a stop has already been requested.
        EXPECT_EQ(answer_boxes([&] { button("stopButton")->click(); }, {press(QMessageBox::Yes)}),
                  std::vector<SeenBox>{question});
    }
    EXPECT_EQ(new_log_lines(), (QStringList{QStringLiteral("投稿の開始 を開始します。"), requested, requested}));
    // A request changes no button.
    EXPECT_TRUE(buttons_are(false, true));

    // A stopped run ends as any other: its completion line and box.
    const std::vector<SeenBox> boxes = answer_boxes(
        [&] {
            task.release();
            EXPECT_TRUE(wait_until_idle());
        },
        {press(QMessageBox::Ok)});
    // The stop predicate reads true once the body is released.
    EXPECT_TRUE(task.stop_seen());
    EXPECT_EQ(boxes,
              std::vector<SeenBox>{message_box(QStringLiteral("投稿の開始"), QStringLiteral("投稿処理が完了しました。"),
                                               QMessageBox::Information)});
    EXPECT_EQ(new_log_lines().last(), QStringLiteral("投稿の開始 完了。"));
    // Idle again: action buttons enabled, stop button disabled.
    EXPECT_TRUE(buttons_are(true, false));
}

TEST_F(Tasks, ASecondStartWhileATaskRunsIsRefusedAndTheFirstGoesOn) {
    const StandIn first;
    const StandIn second;
    // The first task is an install, whose stop the window refuses.
    access(*window).run_task(QStringLiteral("install-browser"), first.body());
    ASSERT_TRUE(first.wait_until_started());
    const std::vector<SeenBox> boxes =
        answer_boxes([&] { access(*window).run_task(QStringLiteral("run"), second.body()); }, {press(QMessageBox::Ok)});
    EXPECT_EQ(boxes, std::vector<SeenBox>{message_box(QStringLiteral("実行中"), QStringLiteral("現在別タスクが実行中です。"),
                                                      QMessageBox::Warning)});
    EXPECT_EQ(task_records(), (QStringList{QStringLiteral("INFO|タスクを開始します: ブラウザのインストール"),
                                           QStringLiteral("ERROR|タスク重複起動が要求されました: run")}));
    // Still the install: the stop handler refuses it, and the buttons are the install's.
    access(*window).on_stop();
    EXPECT_EQ(new_log_lines().last(), QStringLiteral("この操作では停止できません。"));
    // Both false: an install disables the stop button as well.
    EXPECT_TRUE(buttons_are(false, false));

    answer_boxes(
        [&] {
            first.release();
            EXPECT_TRUE(wait_until_idle());
        },
        {press(QMessageBox::Ok)});
    // The refused body was never called, not even after the first task ended.
    EXPECT_FALSE(second.started());
    // Idle again, a start goes through.
    second.release();
    run_to_end(QStringLiteral("run"), second, {press(QMessageBox::Ok)});
    EXPECT_TRUE(second.started());
}

// Each case leaves out keys; the box, log line and record must use the default for each.
TEST_F(Tasks, AFailurePayloadTakesADefaultForEveryMissingKey) {
    const struct {
        const char* name;
        QVariantMap payload;
        QString label;
        QString message;
        QString detail;
    } cases[] = {
        {"no keys",
         {},
         QStringLiteral("操作"),
         QStringLiteral("予期せぬエラーが発生しました。"),
         QStringLiteral("予期せぬエラーが発生しました。")},
        {"label only",
         {{"task_label", "何か"}},
         QStringLiteral("何か"),
         QStringLiteral("予期せぬエラーが発生しました。"),
         QStringLiteral("予期せぬエラーが発生しました。")},
        {"the name's label wins",
         {{"task", "run"}, {"task_label", "何か"}, {"message", "m"}},
         QStringLiteral("投稿の開始"),
         QStringLiteral("m"),
         QStringLiteral("m")},
        {"an empty name",
         {{"task", ""}, {"message", "m"}, {"detail", "d"}},
         QStringLiteral("操作"),
         QStringLiteral("m"),
         QStringLiteral("d")},
        {"an unknown name",
         {{"task", "sync"}, {"message", "m"}, {"detail", "d"}},
         QStringLiteral("sync"),
         QStringLiteral("m"),
         QStringLiteral("d")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype lines_before = log_view_messages(*window).size();
        const qsizetype records_before = records().size();
        EXPECT_EQ(answer_boxes([&] { access(*window).on_task_failed(c.payload); }, {press(QMessageBox::Ok)}),
                  std::vector<SeenBox>{message_box(c.label + QStringLiteral("エラー"), c.message, QMessageBox::Critical)});
        // The log line uses the message, while the record below uses the detail.
        EXPECT_EQ(log_view_messages(*window).sliced(lines_before),
                  QStringList{c.label + QStringLiteral("でエラー: ") + c.message});
        EXPECT_EQ(records().sliced(records_before),
                  QStringList{QStringLiteral("ERROR|") + c.label + QStringLiteral("でエラー: ") + c.detail});
        // A failure payload leaves the window idle.
        EXPECT_TRUE(buttons_are(true, false));
    }
}

TEST_F(Tasks, EachTaskEndsWithItsLinesRecordsAndCompletionBox) {
    const struct {
        QString name;
        QString label;
        std::optional<QString> box;  // none: no box
    } cases[] = {
        {QStringLiteral("create-state"), QStringLiteral("ログイン情報の作成"),
         QStringLiteral("ログイン情報の作成が完了しました。")},
        {QStringLiteral("run"), QStringLiteral("投稿の開始"), QStringLiteral("投稿処理が完了しました。")},
        {QStringLiteral("sync"), QStringLiteral("sync"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const qsizetype lines_before = log_view_messages(*window).size();
        const qsizetype records_before = records().size();
        // The body logs one line, which must appear between the start and completion lines.
        const StandIn task([](const LogSink& log, const ProgressSink&) { log(QStringLiteral("作業中")); });
        std::vector<Answer> answers;
        if (c.box) answers.push_back(press(QMessageBox::Ok));
        const std::vector<SeenBox> boxes = run_to_end(c.name, task, answers);
        EXPECT_EQ(boxes, c.box ? std::vector<SeenBox>{message_box(c.label, *c.box, QMessageBox::Information)}
                               : std::vector<SeenBox>{});
        EXPECT_EQ(log_view_messages(*window).sliced(lines_before),
                  (QStringList{c.label + QStringLiteral(" を開始します。"), QStringLiteral("作業中"),
                               c.label + QStringLiteral(" 完了。")}));
        EXPECT_EQ(records().sliced(records_before), (QStringList{QStringLiteral("INFO|タスクを開始します: ") + c.label,
                                                                 QStringLiteral("INFO|タスク完了: ") + c.label}));
        EXPECT_TRUE(buttons_are(true, false));
    }
}

TEST_F(Tasks, ARunShowsItsPayloadsAndLinesInOrderOnLabelsResetAtItsStart) {
    // A payload before the run sets the labels to values that the run's start must clear.
    access(*window).on_progress(payload(9, QStringLiteral("old.png"), 7, QStringLiteral("ok")));
    const StandIn task([](const LogSink& log, const ProgressSink& progress) {
        progress(payload(0, QStringLiteral("-"), 0, QStringLiteral("ready")));
        progress(payload(1, QStringLiteral("a.png"), 0, QStringLiteral("running")));
        log(QStringLiteral("row=2 の設定"));
        progress(payload(1, QStringLiteral("a.png"), 1, QStringLiteral("ok")));
    });
    const qsizetype lines_before = log_view_messages(*window).size();
    answer_boxes(
        [&] {
            access(*window).run_task(QStringLiteral("run"), task.body());
            // Reset before the thread starts: the first payload lands on the idle texts.
            EXPECT_EQ(widget<QLabel>(*window, "progressLabel")->text(), QStringLiteral("0 / 0"));
            EXPECT_EQ(widget<QLabel>(*window, "successCountLabel")->text(), QStringLiteral("0"));
            task.release();
            EXPECT_TRUE(wait_until_idle());
        },
        {press(QMessageBox::Ok)});
    // Of the three payloads only the last one, status ok, adds a log line, and it comes after the
    // body's own line, in the order the body emitted them.
    EXPECT_EQ(log_view_messages(*window).sliced(lines_before),
              (QStringList{QStringLiteral("投稿の開始 を開始します。"), QStringLiteral("row=2 の設定"),
                           QStringLiteral("進捗更新: a.png status=ok"), QStringLiteral("投稿の開始 完了。")}));
    // The labels show the last payload: current 1 of total 2, one success.
    EXPECT_EQ(widget<QLabel>(*window, "progressLabel")->text(), QStringLiteral("1 / 2"));
    EXPECT_EQ(widget<QLabel>(*window, "successCountLabel")->text(), QStringLiteral("1"));
}

TEST_F(Tasks, ButtonsThroughStartFinishAndFailure) {
    // Start: the run enables the stop button, every other task leaves it disabled.
    for (const QString& name : {QStringLiteral("run"), QStringLiteral("install-browser")}) {
        SCOPED_TRACE(name.toStdString());
        const StandIn task;
        bool during_box = false;
        answer_boxes(
            [&] {
                access(*window).run_task(name, task.body());
                // During the run only the run enables the stop button.
                EXPECT_TRUE(buttons_are(false, name == QStringLiteral("run")));
                task.release();
                EXPECT_TRUE(wait_until_idle());
            },
            {[&](QWidget* box) {
                // While the completion box is open the window is still busy.
                during_box = buttons_are(false, name == QStringLiteral("run"));
                // The completion box is answered only after the buttons have been checked.
                press(QMessageBox::Ok)(box);
            }});
        EXPECT_TRUE(during_box);
        EXPECT_TRUE(buttons_are(true, false));
    }

    // Failure: the worker's and the window's ERROR records, the critical box, idle again.
    const StandIn failing([](const LogSink&, const ProgressSink&) {
        // The thrown error's message becomes the box text and both ERROR records.
        throw morvu_uploader_gui::errors::KeruSystemError(
            QStringLiteral("E2005: chromium インストールに失敗しました (exit=1)"), {.code = QStringLiteral("E2005")});
    });
    const qsizetype records_before = records().size();
    const std::vector<SeenBox> boxes = run_to_end(QStringLiteral("install-browser"), failing, {press(QMessageBox::Ok)});
    EXPECT_EQ(boxes, std::vector<SeenBox>{message_box(QStringLiteral("ブラウザのインストールエラー"),
                                                      QStringLiteral("E2005: chromium インストールに失敗しました (exit=1)"),
                                                      QMessageBox::Critical)});
    // Two ERROR records: one for the failed task and one from the window's error handling, both
    // with the same message.
    EXPECT_EQ(
        records().sliced(records_before),
        (QStringList{
            QStringLiteral("INFO|タスクを開始します: ブラウザのインストール"),
            QStringLiteral("ERROR|ブラウザのインストール 失敗: E2005: chromium インストールに失敗しました (exit=1)"),
            QStringLiteral("ERROR|ブラウザのインストールでエラー: E2005: chromium インストールに失敗しました (exit=1)")}));
    EXPECT_EQ(new_log_lines().last(),
              QStringLiteral("ブラウザのインストールでエラー: E2005: chromium インストールに失敗しました (exit=1)"));
    EXPECT_TRUE(buttons_are(true, false));
}

// The real install body and engine: with Chromium in the runtime folder nothing is installed;
// without it the driver's own installer fetches it from a stand-in download host.
TEST_F(Tasks, InstallWithChromiumPresentAndInstalledNow) {
    test_support::FakeBrowserDownloads downloads;
    const test_support::ScopedEnv host("PLAYWRIGHT_DOWNLOAD_HOST", QByteArray::fromStdString(downloads.host()));
    const struct {
        const char* name;
        bool present;
        QStringList lines_after_path;
        QString box;
    } cases[] = {
        {"present",
         true,
         {QStringLiteral("chromium は既にインストール済みです。"), QStringLiteral("ブラウザのインストール 完了。"),
          QStringLiteral("ブラウザは既にインストール済みです。")},
         QStringLiteral("ブラウザは既にインストール済みです。")},
        {"installed now",
         false,
         {QStringLiteral("chromium インストール完了。"), QStringLiteral("ブラウザのインストール 完了。")},
         QStringLiteral("ブラウザのインストールが完了しました。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path runtime = dir / c.name;
        // In the present case a chromium-1 folder is made under ms-playwright; in the other the
        // runtime folder does not exist yet.
        if (c.present) fs::create_directories(runtime / "ms-playwright" / "chromium-1");
        widget<QLineEdit>(*window, "runtimeDirLineEdit")->setText(path_text(runtime));
        const qsizetype lines_before = log_view_messages(*window).size();
        const qsizetype records_before = records().size();
        const int downloads_before = downloads.requests();

        const std::vector<SeenBox> boxes = answer_boxes(
            [&] {
                button("installBrowserButton")->click();
                EXPECT_TRUE(wait_until_idle());
            },
            {press(QMessageBox::Yes), press(QMessageBox::Ok)});
        EXPECT_EQ(boxes, (std::vector<SeenBox>{
                             confirmation(QStringLiteral("ブラウザのインストール")),
                             message_box(QStringLiteral("ブラウザのインストール"), c.box, QMessageBox::Information)}));
        const QString browsers = path_text(runtime / "ms-playwright");
        EXPECT_EQ(log_view_messages(*window).sliced(lines_before),
                  QStringList({QStringLiteral("ブラウザのインストール を開始します。"),
                               QStringLiteral("PLAYWRIGHT_BROWSERS_PATH=") + browsers}) +
                      c.lines_after_path);
        EXPECT_EQ(records().sliced(records_before),
                  (QStringList{QStringLiteral("INFO|タスクを開始します: ブラウザのインストール"),
                               QStringLiteral("INFO|ブラウザのインストール処理が完了しました。"),
                               QStringLiteral("INFO|タスク完了: ブラウザのインストール")}));
        // Downloads are made only when Chromium was not there.
        EXPECT_EQ(downloads.requests() > downloads_before, !c.present);
        if (!c.present) {
            EXPECT_TRUE(fs::exists(runtime / "ms-playwright" / "chromium-1208" / "INSTALLATION_COMPLETE"));
        }
        // The install leaves the browsers path set in this process's environment.
        EXPECT_EQ(qgetenv("PLAYWRIGHT_BROWSERS_PATH"), browsers.toLocal8Bit());
    }
    // No process with "install" in its command line is left running after both cases.
    EXPECT_TRUE(test_support::child_processes_with_command_line("install").empty());
}

TEST_F(Tasks, ClosingTheWindowAsksTheTaskToStopAndShowsNoBox) {
    // Shown so that close() has a visible window to hide.
    window->show();
    const StandIn task;
    access(*window).run_task(QStringLiteral("run"), task.body());
    ASSERT_TRUE(task.wait_until_started());
    const qsizetype records_before = records().size();
    // The close is accepted at once, though the task is still running.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    const std::vector<SeenBox> boxes = answer_boxes(
        [&] {
            task.release();
            EXPECT_TRUE(wait_until_idle());
        },
        {});
    EXPECT_EQ(boxes, std::vector<SeenBox>{});
    // Closing requested a stop, which the body saw once released.
    EXPECT_TRUE(task.stop_seen());
    // A record that the window waits for the task, then its completion record, and no completion
    // box.
    EXPECT_EQ(records().sliced(records_before),
              (QStringList{QStringLiteral("INFO|ウィンドウが閉じられたため、タスクの終了を待ちます: 投稿の開始"),
                           QStringLiteral("INFO|タスク完了: 投稿の開始")}));
    EXPECT_EQ(new_log_lines().last(), QStringLiteral("投稿の開始 完了。"));
}

TEST_F(Tasks, AWindowDestroyedWhileATaskRunsWaitsForIt) {
    std::atomic<bool> returned = false;
    // The body returns only once a stop is requested, so it ends only if destroying the window
    // requests one.
    access(*window).run_task(QStringLiteral("create-state"),
                             [&](const LogSink&, const StopPredicate& is_force_stop, const ProgressSink&) {
                                 while (!is_force_stop()) QThread::msleep(5);
                                 returned = true;
                                 return morvu_uploader_gui::gui::TaskOutcome::done;
                             });
    // The destructor must ask the task to stop and wait for it to return.
    window.reset();
    // True right after the reset, so the destructor did not return before the body did.
    EXPECT_TRUE(returned);
}
