// Scopes of their own: a headed browser, a browser folder without Chromium, and a driver that
// dies in the middle of a call; and the driver's pipe itself, read by a waiting caller or by
// the reader thread while nobody waits.

#include "playwright/driver_location.h"
#include "playwright/driver_process.h"
#include "playwright/playwright.h"
#include "support/browser_runtime.h"
#include "support/local_server.h"
#include "support/processes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;
using playwright::expect;

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        browsers_ = morvu_test::make_browser_runtime(runtime_.path().toStdString());
        morvu_test::use_browsers_path(browsers_);
        server_.add_page("/", R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<input type="file" id="file" style="display:none">
<a href="#" onclick="document.getElementById('file').click(); return false;">作品を選択</a>
<p id="chosen"></p>
<script>document.getElementById('file').addEventListener('change', e =>
  document.getElementById('chosen').textContent = e.target.files[0].name);</script>
</body></html>)");
    }

    // Every process whose command line names this test's browser folder: Chromium and its
    // helpers.
    std::vector<int> our_browser_processes() const {
        return morvu_test::processes_with_command_line(runtime_.path().toStdString());
    }

    QTemporaryDir runtime_;
    std::filesystem::path browsers_;
    morvu_test::LocalServer server_;
};

TEST_F(LifecycleTest, HeadedBrowserUnderADisplay) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY (run under xvfb-run)";
    QTemporaryDir files;
    const QString path = files.filePath("見本.png");
    QFile(path).open(QIODevice::WriteOnly);
    {
        playwright::SyncPlaywright scope;
        playwright::Browser browser = scope.start().chromium().launch({.headless = false});
        playwright::BrowserContext context = browser.new_context();
        playwright::Page page = context.new_page();
        page.goto_(QString::fromStdString(server_.url("/")));
        // With the subscription in place a headed browser hands the chooser to us instead of
        // opening its own dialog.
        page.expect_file_chooser([&] { page.get_by_role("link", {.name = "作品を選択"}).click(); }).set_files(path);
        expect(page.locator("#chosen")).to_contain_text("見本.png");
        context.close();
        browser.close();
    }
    EXPECT_TRUE(morvu_test::wait_until_no_process(runtime_.path().toStdString(), 5s));
}

TEST_F(LifecycleTest, EmptyBrowserFolderGivesTheMissingExecutableError) {
    QTemporaryDir empty;
    morvu_test::use_browsers_path(empty.path().toStdString());
    playwright::SyncPlaywright scope;
    const playwright::BrowserType chromium = scope.start().chromium();
    for (const bool headless : {true, false}) {
        try {
            chromium.launch({.headless = headless});
            FAIL() << "launch must fail without a browser";
        } catch (const playwright::Error& e) {
            const QString text = QString::fromUtf8(e.what());
            EXPECT_TRUE(text.section('\n', 0, 0).contains("Executable doesn't exist at ")) << e.what();
            EXPECT_TRUE(text.contains(empty.path())) << e.what();
        }
    }
}

TEST_F(LifecycleTest, ScopeClosesTheBrowserItLeftOpen) {
    {
        playwright::SyncPlaywright scope;
        playwright::Browser browser = scope.start().chromium().launch();
        browser.new_context().new_page().goto_(QString::fromStdString(server_.url("/")));
        ASSERT_FALSE(our_browser_processes().empty());
        ASSERT_EQ(morvu_test::child_processes_with_command_line("run-driver").size(), 1u);
    }  // neither the context nor the browser closed by hand
    EXPECT_TRUE(morvu_test::child_processes_with_command_line("run-driver").empty());
    EXPECT_TRUE(morvu_test::wait_until_no_process(runtime_.path().toStdString(), 5s));
}

// The engine drives the browser from a task thread with no Qt event loop.
TEST_F(LifecycleTest, WorksOnAPlainThread) {
    QString seen;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            playwright::SyncPlaywright scope;
            playwright::Browser browser = scope.start().chromium().launch();
            playwright::BrowserContext context = browser.new_context();
            playwright::Page page = context.new_page();
            page.goto_(QString::fromStdString(server_.url("/")));
            seen = page.url();
            context.close();
            browser.close();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure) std::rethrow_exception(failure);
    EXPECT_EQ(seen, QString::fromStdString(server_.url("/")));
}

TEST_F(LifecycleTest, DriverKilledDuringACall) {
    playwright::SyncPlaywright scope;
    playwright::Browser browser = scope.start().chromium().launch();
    playwright::BrowserContext context = browser.new_context();
    playwright::Page page = context.new_page();
    page.goto_(QString::fromStdString(server_.url("/")));
    const std::vector<int> drivers = morvu_test::child_processes_with_command_line("run-driver");
    ASSERT_EQ(drivers.size(), 1u);
    ASSERT_FALSE(our_browser_processes().empty());

    std::chrono::steady_clock::time_point killed_at;
    std::thread killer([&] {
        std::this_thread::sleep_for(500ms);
        killed_at = std::chrono::steady_clock::now();
        ::kill(drivers.front(), SIGKILL);
    });
    try {
        page.locator("#never").click();  // waits up to 30 s for an element that never comes
        killer.join();
        FAIL() << "the call must fail";
    } catch (const playwright::TargetClosedError& e) {
        const auto failed_at = std::chrono::steady_clock::now();
        killer.join();
        EXPECT_LT(failed_at - killed_at, 1s);
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("signal 9")) << e.what();
    }
    // Later calls fail at once, and so do the closes.
    const auto later = std::chrono::steady_clock::now();
    EXPECT_THROW(page.locator("#never").count(), playwright::TargetClosedError);
    EXPECT_THROW(context.close(), playwright::TargetClosedError);
    EXPECT_NO_THROW(browser.close());
    EXPECT_LT(std::chrono::steady_clock::now() - later, 500ms);

    scope.stop();
    EXPECT_TRUE(morvu_test::child_processes_with_command_line("run-driver").empty());
    // Chromium, started detached by the driver, ends when its pipe to the driver closes.
    EXPECT_TRUE(morvu_test::wait_until_no_process(runtime_.path().toStdString(), 10s));
}

// Messages that come while nobody waits are drained by the reader and handed out later in
// order; a waiting caller gets its answer from the pipe; a deadline is kept; a driver that
// dies while nobody waits is reported by the next wait.
TEST(DriverPipe, EveryMessageReachesTheCallerWhoeverReadsIt) {
    using playwright::detail::DriverProcess;
    using Status = playwright::detail::Transport::Status;
    DriverProcess driver({playwright::node_executable(), playwright::driver_cli()});
    QByteArray body;

    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(driver.receive(body, started + 100ms), Status::timeout);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    const auto request = [](int id, const char* guid, const char* method, const QJsonObject& params) {
        return QJsonDocument(QJsonObject{{"id", id}, {"guid", guid}, {"method", method}, {"params", params},
                                         {"metadata", QJsonObject()}})
            .toJson(QJsonDocument::Compact);
    };
    // Answers with the id, counting the events before it.
    const auto answer = [&](int id, int& events) {
        events = 0;
        for (;;) {
            if (driver.receive(body, std::chrono::steady_clock::now() + 10s) != Status::message) return QJsonObject();
            const QJsonObject message = QJsonDocument::fromJson(body).object();
            if (message.value("id").toInt() == id) return message;
            EXPECT_FALSE(message.contains("id")) << body.constData();
            ++events;
        }
    };

    // Nobody waits while the driver answers initialize (a few __create__ events, then the
    // answer): the reader takes them all.
    driver.send(request(1, "", "initialize", {{"sdkLanguage", "python"}}));
    std::this_thread::sleep_for(500ms);
    int events = 0;
    const QJsonObject initialized = answer(1, events);
    EXPECT_TRUE(initialized.value("result").toObject().contains("playwright"));
    EXPECT_GT(events, 0);

    // Calls answered while the caller waits, one after the other.
    for (int id = 2; id < 12; ++id) {
        driver.send(request(id, "no-such-object", "noSuchMethod", {}));
        const QJsonObject failed = answer(id, events);
        EXPECT_TRUE(failed.value("error").isObject()) << id;
        EXPECT_EQ(events, 0);
    }

    const std::vector<int> drivers = morvu_test::child_processes_with_command_line("run-driver");
    ASSERT_EQ(drivers.size(), 1u);
    ::kill(drivers.front(), SIGKILL);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(driver.receive(body, std::chrono::steady_clock::now() + 10s), Status::closed);
    EXPECT_TRUE(driver.closed_reason().contains("signal 9")) << driver.closed_reason().toStdString();
    EXPECT_THROW(driver.send(request(12, "", "initialize", {})), playwright::TargetClosedError);
}

}  // namespace
