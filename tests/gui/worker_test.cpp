// The task worker without a window: the texts of a failure, the order of its signals on a
// real thread, a stop request and the ERROR record it leaves in the application log.
#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/gui/tasks.h"
#include "morvu_uploader_gui/gui/worker.h"
#include "morvu_uploader_gui/logging_utils.h"
#include "support/test_files.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace morvu_uploader_gui;
using namespace morvu_uploader_gui::gui;
using core::use_cases::LogSink;
using core::use_cases::ProgressPayload;
using core::use_cases::ProgressSink;
using core::use_cases::StopPredicate;
using test_support::TempDir;

namespace {

// The text that FailureTexts expects whenever the missing-browser words start an error's first
// line.
const QString kMissingBrowser =
    QStringLiteral("ブラウザ実行ファイルが見つかりません。先に「ブラウザのインストール」を実行してください。");

// Builds a QString from explicit UTF-16 units, so control and separator characters such as \x1c
// reach the function under test exactly as written.
QString text(std::u16string_view utf16) { return QString::fromUtf16(utf16.data(), static_cast<qsizetype>(utf16.size())); }

// Wraps any value, including one that is no std::exception such as the int 42, so a case can throw
// it later.
template <typename E>
std::exception_ptr error(E e) {
    return std::make_exception_ptr(std::move(e));
}

// A task body that ignores its sinks and rethrows the same stored exception each time it runs, so
// it never returns an outcome.
TaskBody throwing(std::exception_ptr e) {
    return [e](const LogSink&, const StopPredicate&, const ProgressSink&) -> TaskOutcome { std::rethrow_exception(e); };
}

// total is fixed at 2 and the three counters at 0, so payloads differ only in current, filename
// and status.
ProgressPayload payload(int current, const char* filename, const char* status) {
    return {{"total", 2}, {"current", current}, {"filename", filename}, {"success", 0},
            {"error", 0}, {"aborted", 0},       {"status", status}};
}

// What reached this (the GUI) thread from a worker run on a thread of its own.
struct Seen {
    // The signals in the order this thread handled them, each tagged by kind.
    QStringList events;  // "log:<line>", "progress:<status>", "finished:<name>", "failed"
    QList<QVariantMap> payloads;
    QVariantMap failure;
    // Stays empty unless finished arrived.
    std::optional<TaskOutcome> outcome;  // what `finished` carried
    // Starts true and becomes false as soon as any handler runs on a thread other than the
    // receiver's.
    bool all_on_gui_thread = true;
};

// Runs `worker` as the window does: a new QThread whose `started` runs it, quit by `finished`
// or `failed`, every signal received by an object of this thread. `on_log` sees each line as
// it arrives here.
Seen run_on_thread(TaskWorker& worker, const std::function<void(const QString&)>& on_log = {}) {
    Seen seen;
    QThread thread;
    QObject receiver;
    QEventLoop loop;
    // After the move, run, connected to started, executes on the new thread, while the handlers
    // below run on this one because their context object, receiver, lives here.
    worker.moveToThread(&thread);
    // Each handler records whether it is running on the receiver's thread before it records the
    // event.
    const auto note = [&](const QString& event) {
        seen.all_on_gui_thread = seen.all_on_gui_thread && QThread::currentThread() == receiver.thread();
        seen.events << event;
    };
    QObject::connect(&thread, &QThread::started, &worker, &TaskWorker::run);
    QObject::connect(&worker, &TaskWorker::log, &receiver, [&](const QString& line) {
        note("log:" + line);
        if (on_log) on_log(line);
    });
    QObject::connect(&worker, &TaskWorker::progress, &receiver, [&](const QVariantMap& p) {
        note("progress:" + p.value("status").toString());
        seen.payloads << p;
    });
    QObject::connect(&worker, &TaskWorker::failed, &receiver, [&](const QVariantMap& p) {
        note("failed");
        seen.failure = p;
    });
    QObject::connect(&worker, &TaskWorker::finished, &receiver, [&](const QString& name, TaskOutcome outcome) {
        note("finished:" + name);
        seen.outcome = outcome;
    });
    // Whichever ending signal comes, it stops the thread, and the thread's finished then ends the
    // local loop. Because these are posted to this thread after the handlers connected above, the
    // handlers run first.
    QObject::connect(&worker, &TaskWorker::finished, &thread, &QThread::quit);
    QObject::connect(&worker, &TaskWorker::failed, &thread, &QThread::quit);
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    // A two-minute guard, so that a task that never ends fails the test instead of hanging it.
    QTimer::singleShot(120000, &loop, [&] {
        ADD_FAILURE() << "the task's thread did not finish";
        loop.quit();
    });
    thread.start();
    loop.exec();
    // Quits and joins the thread even after the timeout, because destroying a QThread that is
    // still running is fatal in Qt.
    thread.quit();
    thread.wait();
    return seen;
}

}  // namespace

// The lookup matches case exactly: "Run" and the empty name are not in the table and come back
// unchanged.
TEST(TaskWorker, TaskLabels) {
    EXPECT_EQ(_task_label("install-browser"), "ブラウザのインストール");
    EXPECT_EQ(_task_label("create-state"), "ログイン情報の作成");
    EXPECT_EQ(_task_label("run"), "投稿の開始");
    EXPECT_EQ(_task_label("Run"), "Run");
    EXPECT_EQ(_task_label(""), "");
}

TEST(TaskWorker, FirstLine) {
    const struct {
        std::optional<QString> message;
        QString first;
    } cases[] = {
        {std::nullopt, "不明なエラー"},
        {"", "不明なエラー"},
        {text(u" \t\r\n\v\f\x1c\x1d\x1e\x1f\x85\xa0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000"), "不明なエラー"},
        {"\n\r\n   \n  Timeout 30000ms exceeded.  \nCall log:", "Timeout 30000ms exceeded."},
        {text(u"\x1c\x1d\x1e\x1f\u3000先頭\xa0\u3000\nnext"), "先頭"},
        {"a\nb", "a"},
        {"a\rb", "a"},
        {"a\r\nb", "a"},
        {"a\vb", "a"},
        {"a\fb", "a"},
        {text(u"a\x1c"
              "b"),
         "a"},
        {text(u"a\x1d"
              "b"),
         "a"},
        {text(u"a\x1e"
              "b"),
         "a"},
        {text(u"a\x85"
              "b"),
         "a"},
        {text(u"a\u2028b"), "a"},
        {text(u"a\u2029b"), "a"},
        // White space that ends no line, and characters that are no white space.
        {text(u"a\x1f"
              "b\tc\u3000d"),
         text(u"a\x1f"
              "b\tc\u3000d")},
        {text(u"\u200bx\ufeff"), text(u"\u200bx\ufeff")},
    };
    // The absent case prints as "<absent>" so a failing case can be identified.
    for (const auto& c : cases) {
        EXPECT_EQ(_first_line(c.message), c.first) << c.message.value_or("<absent>").toStdString();
    }
}

// Each case through _normalize_user_message and through a worker's `failed`.
TEST(TaskWorker, FailureTexts) {
    using errors::ErrorOptions;
    // A launch error whose first line names the missing executable; only that first line becomes
    // the detail.
    const QString launch_error =
        "Executable doesn't exist at /rt/ms-playwright/chromium-1208/chrome-linux64/chrome\n"
        "╔════════════════════════════════╗\n║ Looks like Playwright was just installed ║";
    // The missing-browser words count only at the start of the first line and only in this exact
    // case. An own error's user message replaces its text unless the browser is missing. An empty
    // user message falls back to the message's first line, while a blank one gives the fallback
    // text. Details are appended to the detail with ", ".
    const struct {
        const char* what;
        std::exception_ptr error;
        QString message;
        QString detail;
    } cases[] = {
        {"missing browser, foreign", error(std::runtime_error(launch_error.toStdString())), kMissingBrowser,
         "Executable doesn't exist at /rt/ms-playwright/chromium-1208/chrome-linux64/chrome"},
        {"missing-browser words on the second line only",
         error(std::runtime_error("BrowserType.launch: Target closed\nExecutable doesn't exist at /x")),
         "予期せぬエラーが発生しました: BrowserType.launch: Target closed", "BrowserType.launch: Target closed"},
        {"missing-browser words in another case", error(std::runtime_error("executable doesn't exist at /x")),
         "予期せぬエラーが発生しました: executable doesn't exist at /x", "executable doesn't exist at /x"},
        {"missing browser, own error with a user message",
         error(errors::KeruSystemError("Executable doesn't exist at /x", {.user_message = QString("別の文")})),
         kMissingBrowser, "Executable doesn't exist at /x"},
        {"own error, user message's first line",
         error(errors::KeruSystemError(
             "E2033: 投稿処理に失敗しました。\n詳細",
             {.code = QString("E2033"), .user_message = QString("\n投稿できませんでした。\n二行目")})),
         "投稿できませんでした。", "E2033: 投稿処理に失敗しました。"},
        {"own error, empty user message", error(errors::KeruSystemError("E2033: 失敗\n詳細", {.user_message = QString("")})),
         "E2033: 失敗", "E2033: 失敗"},
        {"own error, blank user message", error(errors::KeruSystemError("E2033: 失敗", {.user_message = QString(" \n")})),
         "不明なエラー", "E2033: 失敗"},
        {"user error without user message", error(errors::KeruUserError("入力が不正です")), "入力が不正です",
         "入力が不正です"},
        {"own error, message and details", error(errors::KeruSystemError("E2001: 失敗", {}, {"a.png", "3"})), "E2001: 失敗",
         "E2001: 失敗, a.png, 3"},
        {"own error, everything empty", error(errors::KeruSystemError("", {.user_message = QString("")})), "不明なエラー",
         "不明なエラー"},
        {"two-line validation error", error(errors::ValidationError("titleが空です (row=3)\n2行目")),
         "titleが空です (row=3)", "titleが空です (row=3)"},
        {"forced stop raised as a failure",
         error(errors::ValidationError("E2090: 強制停止要求により処理を中断しました。", {.code = QString("E2090")})),
         "E2090: 強制停止要求により処理を中断しました。", "E2090: 強制停止要求により処理を中断しました。"},
        {"foreign, empty text", error(std::runtime_error("")), "予期せぬエラーが発生しました: 不明なエラー", "不明なエラー"},
        {"foreign, blank text", error(std::runtime_error(" \n\t")), "予期せぬエラーが発生しました: 不明なエラー",
         "不明なエラー"},
        {"no std::exception, no text", error(42), "予期せぬエラーが発生しました: 不明なエラー", "不明なエラー"},
    };
    // Each case is checked twice: once by calling the function directly, and once through a worker
    // that is run directly on this thread.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(_normalize_user_message(c.error), c.message);

        // run is called here without a thread, so with direct connections every signal is handled
        // before run returns.
        TaskWorker worker("create-state", throwing(c.error));
        QList<QVariantMap> failures;
        int finished = 0;
        QObject::connect(&worker, &TaskWorker::failed, [&](const QVariantMap& p) { failures << p; });
        QObject::connect(&worker, &TaskWorker::finished, [&] { ++finished; });
        worker.run();
        // A failure emits failed once and finished never.
        EXPECT_EQ(finished, 0);
        EXPECT_EQ(failures, (QList<QVariantMap>{FailurePayload{
                                {"task", "create-state"},
                                {"task_label", "ログイン情報の作成"},
                                {"message", c.message},
                                {"detail", c.detail},
                            }}));
    }
}

// The same output goes through three bodies: one that returns, one that throws after its output
// and one that throws at once.
TEST(TaskWorker, SignalsArriveQueuedInOrderOfEmission) {
    const auto output = [](const LogSink& log, const ProgressSink& progress) {
        log(QThread::currentThread() == QCoreApplication::instance()->thread() ? "on the GUI thread"
                                                                               : "on the task's thread");
        progress(payload(0, "-", "ready"));
        log("row=2 a.png");
        progress(payload(1, "a.png", "running"));
        progress(payload(1, "a.png", "ok"));
        log("done");
    };
    // The first event is the worker's own start line, built from the label of "run", and it comes
    // ahead of anything the body logs.
    const QStringList output_events = {
        "log:投稿の開始 を開始します。",
        "log:on the task's thread",
        "progress:ready",
        "log:row=2 a.png",
        "progress:running",
        "progress:ok",
        "log:done",
    };
    const struct {
        const char* what;
        TaskBody body;
        QStringList events;
    } cases[] = {
        {"returns",
         [&](const LogSink& log, const StopPredicate&, const ProgressSink& progress) {
             output(log, progress);
             return TaskOutcome::done;
         },
         output_events + QStringList{"finished:run"}},
        {"throws after its output",
         [&](const LogSink& log, const StopPredicate&, const ProgressSink& progress) -> TaskOutcome {
             output(log, progress);
             throw std::runtime_error("boom");
         },
         output_events + QStringList{"failed"}},
        {"throws at once", throwing(error(std::runtime_error("boom"))), {"log:投稿の開始 を開始します。", "failed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TaskWorker worker("run", c.body);
        const Seen seen = run_on_thread(worker);
        EXPECT_EQ(seen.events, c.events);
        EXPECT_TRUE(seen.all_on_gui_thread);
        // Only the first two cases produce the three payloads, so the payload check is skipped
        // when the body threw at once.
        if (seen.payloads.size() == 3) {
            EXPECT_EQ(seen.payloads, (QList<QVariantMap>{payload(0, "-", "ready"), payload(1, "a.png", "running"),
                                                         payload(1, "a.png", "ok")}));
        }
        // A foreign exception's message is the fixed prefix followed by its first line, "boom".
        if (c.events.last() == "failed") {
            EXPECT_EQ(seen.failure.value("message"), "予期せぬエラーが発生しました: boom");
        }
    }
}

// The body's answer crosses to the GUI thread with `finished`, unchanged.
TEST(TaskWorker, FinishedCarriesTheBodysOutcome) {
    // Both outcomes have to reach the GUI thread exactly as the body returned them.
    for (const TaskOutcome outcome : {TaskOutcome::done, TaskOutcome::already_done}) {
        TaskWorker worker("install-browser",
                          [outcome](const LogSink&, const StopPredicate&, const ProgressSink&) { return outcome; });
        const Seen seen = run_on_thread(worker);
        EXPECT_EQ(seen.events.last(), "finished:install-browser");
        EXPECT_EQ(seen.outcome, outcome);
        EXPECT_TRUE(seen.all_on_gui_thread);
    }
}

// The body polls the stop predicate every millisecond and returns normally once it sees a request,
// so the run ends in finished, not failed.
TEST(TaskWorker, BodyThatReturnsAfterAStopRequestEndsInFinished) {
    TaskWorker worker("run", [](const LogSink& log, const StopPredicate& is_force_stop, const ProgressSink&) {
        log("waiting");
        // The bound only keeps a broken stop from hanging the suite.
        const QDeadlineTimer give_up(120000);
        while (!is_force_stop() && !give_up.hasExpired()) QThread::msleep(1);
        log(is_force_stop() ? "stop seen" : "no stop seen");
        return TaskOutcome::done;
    });
    // No stop is requested before the worker runs.
    EXPECT_FALSE(worker.is_force_stop());
    // The stop is requested from the GUI thread only after "waiting" arrives, so the body is
    // already polling. Asking twice must behave like asking once.
    const Seen seen = run_on_thread(worker, [&](const QString& line) {
        if (line != "waiting") return;
        worker.request_stop();
        worker.request_stop();
    });
    // A stop request adds no log line of its own.
    EXPECT_EQ(seen.events, (QStringList{"log:投稿の開始 を開始します。", "log:waiting", "log:stop seen", "finished:run"}));
    EXPECT_TRUE(worker.is_force_stop());
}

namespace {

// Points the application log at one file with a bare "LEVEL|message" format.
class WorkerLog : public ::testing::Test {
protected:
    // The level string goes straight into the ini, and every record is written to log_ as
    // "LEVEL|message".
    void configure(const char* level) {
        const QByteArray ini =
            QByteArray("[logger]\nlevel = ") + level +
            "\nhandlers = out\n[handler_out]\ntype = file\npath = " + QByteArray::fromStdString(log_.string()) +
            "\nformat = %(levelname)s|%(message)s\n";
        logging_utils::configure_logging(dir_.write("logging.ini", ini));
    }
    QStringList lines() const { return QString::fromUtf8(test_support::read_bytes(log_)).split(u'\n', Qt::SkipEmptyParts); }
    // Logging is reconfigured from a file name that dir_ never holds.
    void TearDown() override { logging_utils::configure_logging(dir_ / "absent.ini"); }

    TempDir dir_;
    // Initialised from dir_, which works only because dir_ is declared first.
    fs::path log_ = dir_ / "out.log";
};

}  // namespace

// The record is written before `failed`; with DEBUG enabled it carries the exception's trace.
TEST_F(WorkerLog, ErrorRecordBeforeFailed) {
    // The inner catch captures the runtime_error as the cause of the own error, which gives the
    // DEBUG record its "Caused by" line.
    std::exception_ptr own;
    try {
        try {
            throw std::runtime_error("Timeout 30000ms exceeded.");
        } catch (...) {
            throw errors::KeruSystemError("E2033: 投稿処理に失敗しました。\n二行目",
                                          {.code = QString("E2033"), .cause = std::current_exception()});
        }
    } catch (...) {
        own = std::current_exception();
    }
    const struct {
        const char* level;
        std::exception_ptr error;
        QStringList lines;
    } cases[] = {
        {"INFO", own, {"ERROR|my-task 失敗: E2033: 投稿処理に失敗しました。"}},
        {"DEBUG",
         own,
         {"ERROR|my-task 失敗: E2033: 投稿処理に失敗しました。",
          "morvu_uploader_gui::errors::KeruSystemError: E2033: 投稿処理に失敗しました。", "二行目",
          "Caused by: std::runtime_error: Timeout 30000ms exceeded."}},
        {"INFO", error(42), {"ERROR|my-task 失敗: 不明なエラー"}},
        {"DEBUG", error(42), {"ERROR|my-task 失敗: 不明なエラー", "unknown exception"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // The log is emptied before each case, so lines() sees only that case's records.
        test_support::write_file(log_, "");
        configure(c.level);
        // A task name outside the table is its own label everywhere.
        TaskWorker worker("my-task", throwing(c.error));
        QStringList start_lines;
        std::optional<QStringList> written_before_failed;
        QString label;
        QObject::connect(&worker, &TaskWorker::log, [&](const QString& line) { start_lines << line; });
        // Reading the file inside the failed handler shows what had been written before failed was
        // emitted.
        QObject::connect(&worker, &TaskWorker::failed, [&](const QVariantMap& p) {
            written_before_failed = lines();
            label = p.value("task_label").toString();
        });
        worker.run();
        EXPECT_EQ(start_lines, QStringList{"my-task を開始します。"});
        EXPECT_EQ(label, "my-task");
        // The file at failed and the file afterwards must match, so nothing is logged after
        // failed.
        EXPECT_EQ(written_before_failed, c.lines);
        EXPECT_EQ(lines(), c.lines);
    }
}
