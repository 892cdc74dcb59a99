// Closing the window while a task runs, as a whole process: the program's entry with a scripted
// user (scripted_uploader) starts the task, the test closes the window as a window manager
// does, and the process must end with status 0, leave no driver, Chromium or installer
// behind and keep every finished row in result.csv. Each test prints how long the process
// took to end after the close (bench/close/run collects the figures).

#include "gui/x11_windows.h"
#include "support/app_tree.h"
#include "support/browser_downloads.h"
#include "support/local_server.h"
#include "support/processes.h"
#include "support/test_files.h"
#include "support/upload_world.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_bytes;
using test_support::text_of;
using test_support::UploadWorld;

namespace {

// Far beyond what any step here takes, even on a busy machine.
constexpr int kWaitMs = 120000;

// Whether `done` answers true within kWaitMs, asked every 20 ms.
bool poll_until(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > kWaitMs) return false;
        QThread::msleep(20);
    }
    return true;
}

class CloseWhileATaskRuns : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        display_ = std::make_unique<x11_windows::Display>();
        tree_.with_form().with_log_config().with_driver();
    }

    void TearDown() override {
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();
            program_.waitForFinished();
        }
    }

    // The inputs the window shows at its start.
    void write_settings(const QString& images, const QString& csv, const QString& state, const QString& runtime) const {
        const QJsonObject settings{{"images_dir", images},   {"csv_path", csv},  {"state_path", state},
                                   {"runtime_dir", runtime}, {"sleep_value", 3}, {"headless", true},
                                   {"dry_run", false}};
        test_support::write_file(tree_.app_dir / "data" / "settings.json", QJsonDocument(settings).toJson());
    }

    // Starts the program (it inherits this process's environment) with the scripted user
    // pressing `button`, and waits for its window.
    void start(const char* button, std::optional<int> wait_ms = std::nullopt) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("MORVU_TEST_PRESS"), QString::fromLatin1(button));
        if (wait_ms) environment.insert(QStringLiteral("MORVU_TEST_WAIT_MS"), QString::number(*wait_ms));
        program_.setProcessEnvironment(environment);
        program_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program_.start(text_of(tree_.program));
        ASSERT_TRUE(program_.waitForStarted(kWaitMs));
        window_ = display_->wait_for_window("MORVU Uploader", static_cast<long>(program_.processId()),
                                            std::chrono::milliseconds(kWaitMs));
        ASSERT_NE(window_, 0u) << "the window never showed";
    }

    void close_window() {
        display_->request_close(window_);
        since_close_.start();
    }

    // Waits for the program's end; prints and records the time since the close.
    void expect_exit_status_zero(const char* task) {
        ASSERT_TRUE(program_.waitForFinished(kWaitMs)) << "the program did not end";
        const qint64 exit_ms = since_close_.elapsed();
        std::printf("exit after closing during %s: %lld ms\n", task, static_cast<long long>(exit_ms));
        RecordProperty("exit_ms", static_cast<int>(exit_ms));
        EXPECT_EQ(program_.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program_.exitCode(), 0);
    }

    bool has_record(const QString& record) const { return records().contains(record); }

    QStringList records() const { return tree_.log_records(); }

    // No process whose command line names this program's folder: its driver and installer
    // both run from there.
    void expect_no_process_of_the_program() const {
        EXPECT_TRUE(test_support::wait_until_no_process(tree_.bin_dir.string(), 60s));
    }

    test_support::TempDir root_;
    test_support::AppTree tree_{root_.path(), MORVU_SCRIPTED_UPLOADER_PATH};
    std::unique_ptr<x11_windows::Display> display_;
    QProcess program_;
    x11_windows::WindowId window_ = 0;
    QElapsedTimer since_close_;
};

const QString kClosedRecord = QStringLiteral("INFO|ウィンドウが閉じられたため、タスクの終了を待ちます: ");

}  // namespace

// The upload stops at its next check: the rows done are in result.csv, a row cut short is
// recorded as aborted, no row starts after the close.
TEST_F(CloseWhileATaskRuns, AnUploadStopsAndKeepsItsFinishedRows) {
    UploadWorld world;
    QList<QStringList> rows;
    for (const QString& name :
         {QStringLiteral("a.png"), QStringLiteral("b.png"), QStringLiteral("c.png"), QStringLiteral("d.png")}) {
        world.add_image(name);
        rows << test_support::plain_rows({name});
    }
    world.write_csv(rows);
    write_settings(text_of(world.images_dir()), text_of(world.csv_path()), text_of(world.state_dir()),
                   text_of(world.runtime_dir()));
    // Short waits, unless a benchmark asks for the real ones.
    start("runButton", qEnvironmentVariableIsSet("MORVU_CLOSE_REAL_WAITS") ? std::nullopt : std::optional<int>(100));

    const auto data_lines = [&] {
        return QString::fromUtf8(read_bytes(world.result_path())).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(1);
    };
    ASSERT_TRUE(poll_until([&] { return !data_lines().isEmpty(); })) << "the first row never ended";
    // A benchmark may close later, into the next row's page steps and waits.
    const int delay_ms = qEnvironmentVariableIntValue("MORVU_CLOSE_DELAY_MS");
    QThread::msleep(static_cast<unsigned long>(delay_ms));
    close_window();
    const std::string task = delay_ms ? "an upload, " + std::to_string(delay_ms) + " ms after its first row"
                                      : "an upload, right after its first row";
    expect_exit_status_zero(task.c_str());

    const QStringList lines = data_lines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("\"1\",\"a.png\",\"ok\",\"\","))) << lines[0].toStdString();
    qsizetype done = 0;
    while (done < lines.size() && lines[done].contains(QStringLiteral(",\"ok\",\"\","))) ++done;
    // After the rows done at most the one the close cut short, and nothing after it.
    ASSERT_LE(lines.size(), done + 1) << lines.join(u'\n').toStdString();
    EXPECT_LT(lines.size(), 4);
    if (lines.size() > done) {
        EXPECT_TRUE(lines[done].contains(QStringLiteral(",\"aborted\",\"E2090: 強制停止要求により処理を中断しました。\",")))
            << lines[done].toStdString();
    }
    EXPECT_EQ(world.registrations().size(), done);
    EXPECT_TRUE(has_record(kClosedRecord + QStringLiteral("投稿の開始")));
    EXPECT_TRUE(has_record(QStringLiteral("INFO|タスク完了: 投稿の開始")));
    expect_no_process_of_the_program();
    EXPECT_TRUE(test_support::wait_until_no_process(world.browser_tmp(), 60s)) << "a Chromium is still running";
}

// The install runs to its end (a browser build cut off while unpacked would pass for
// installed), then the program ends.
TEST_F(CloseWhileATaskRuns, AnInstallRunsToItsEndAndThenTheProgramEnds) {
    test_support::FakeBrowserDownloads downloads;
    const test_support::ScopedEnv host("PLAYWRIGHT_DOWNLOAD_HOST", QByteArray::fromStdString(downloads.host()));
    const fs::path runtime = root_.path() / "runtime";
    write_settings(QString(), QString(), text_of(root_.path() / "state"), text_of(runtime));
    downloads.hold();
    start("installBrowserButton");

    ASSERT_TRUE(downloads.wait_for_requests(1, std::chrono::milliseconds(kWaitMs))) << "the installer asked for nothing";
    close_window();
    ASSERT_TRUE(poll_until([&] { return has_record(kClosedRecord + QStringLiteral("ブラウザのインストール")); }));
    // The download is held: the installer cannot have ended, so neither can the program.
    EXPECT_EQ(program_.state(), QProcess::Running);
    EXPECT_FALSE(
        test_support::processes_with_command_line(tree_.bin_dir.string() + "/playwright/driver/package/cli.js install")
            .empty());
    downloads.release();
    expect_exit_status_zero("an install (its download held until the close)");

    EXPECT_TRUE(fs::exists(runtime / "ms-playwright" / "chromium-1208" / "INSTALLATION_COMPLETE"));
    EXPECT_TRUE(has_record(QStringLiteral("INFO|タスク完了: ブラウザのインストール")));
    expect_no_process_of_the_program();
}

// The wait for the manual login ends at once; the browser and the driver are closed.
TEST_F(CloseWhileATaskRuns, TheWaitForALoginEndsAndClosesTheBrowser) {
    // A login page on which nobody ever logs in, counting its requests.
    test_support::LocalServer site;
    std::atomic<int> login_pages = 0;
    site.server().Get("/user_login/login", [&](const httplib::Request&, httplib::Response& response) {
        ++login_pages;
        response.set_content(
            "<html><body><form><input id=\"user_email\"></form><nav id=\"dropDown-account\"></nav>"
            "</body></html>",
            "text/html; charset=utf-8");
    });
    const test_support::ScopedEnv marketplace("MORVU_MARKETPLACE_URL", QByteArray::fromStdString(site.url("")));
    const fs::path browser_tmp = root_.path() / "tmp";
    fs::create_directories(browser_tmp);
    const test_support::ScopedEnv tmp("TMPDIR", QByteArray::fromStdString(browser_tmp.string()));
    const fs::path runtime = root_.path() / "runtime";
    test_support::make_browser_runtime(runtime);
    const fs::path state = root_.path() / "state";
    write_settings(QString(), QString(), text_of(state), text_of(runtime));
    start("createStateButton");

    ASSERT_TRUE(poll_until([&] { return login_pages > 0; })) << "the login page was never asked for";
    close_window();
    expect_exit_status_zero("the wait for a login");

    EXPECT_FALSE(fs::exists(state / "state.json"));
    EXPECT_TRUE(has_record(kClosedRecord + QStringLiteral("ログイン情報の作成")));
    EXPECT_TRUE(has_record(QStringLiteral("ERROR|ログイン情報の作成でエラー: E2004: ログイン情報の作成に失敗しました。")));
    expect_no_process_of_the_program();
    EXPECT_TRUE(test_support::wait_until_no_process(browser_tmp.string(), 60s)) << "a Chromium is still running";
}
