// Scopes of their own: a headed browser, a browser folder without Chromium, and a driver that
// dies or stops in the middle of a call. Every test runs with a temporary folder of its own and
// checks that nothing is left in it once the browser has gone.

#include "playwright/connection.h"
#include "playwright/playwright.h"
#include "support/browser_runtime.h"
#include "support/local_server.h"
#include "support/processes.h"
#include "support/test_files.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using namespace std::chrono_literals;
using playwright::expect;

class LifecycleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime_.isValid());
        browsers_ = test_support::make_browser_runtime(runtime_.path().toStdString());
        test_support::use_browsers_path(browsers_);
        server_.add_page("/", R"(<!doctype html><html><head><meta charset="utf-8"></head><body>
<input type="file" id="file" style="display:none">
<a href="#" onclick="document.getElementById('file').click(); return false;">作品を選択</a>
<p id="chosen"></p>
<script>document.getElementById('file').addEventListener('change', e =>
  document.getElementById('chosen').textContent = e.target.files[0].name);</script>
</body></html>)");
        ASSERT_TRUE(temp_.isValid());
        temp_env_.emplace("TMPDIR", QFile::encodeName(temp_.path()));
    }

    void TearDown() override {
        // Whatever happened to the driver, once the browser has ended nothing of theirs is left.
        EXPECT_TRUE(test_support::wait_until_no_process(runtime_.path().toStdString(), 120s));
        temp_env_.reset();
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(temp_path()))
            left.push_back(fs::relative(entry.path(), temp_path()).string());
        EXPECT_TRUE(left.empty()) << "left in the temporary folder: " << ::testing::PrintToString(left);
    }

    // Every process whose command line names this test's browser folder: Chromium and its
    // helpers.
    std::vector<int> our_browser_processes() const {
        return test_support::processes_with_command_line(runtime_.path().toStdString());
    }

    // Chromium's profile folders in the drivers' own temporary folders.
    std::vector<fs::path> chromium_profiles() const {
        std::vector<fs::path> found;
        for (const auto& client : fs::directory_iterator(temp_path()))
            if (client.path().filename().string().starts_with("pw-") && fs::is_directory(client.path()))
                for (const auto& entry : fs::directory_iterator(client.path()))
                    if (entry.path().filename().string().starts_with("playwright_chromiumdev_profile-"))
                        found.push_back(entry.path());
        return found;
    }

    fs::path temp_path() const { return fs::path(QFile::encodeName(temp_.path()).toStdString()); }

    // A scope of its own with the test page open in a headless browser.
    struct OpenPage {
        explicit OpenPage(const QString& url)
            : browser(scope.start().chromium().launch()), context(browser.new_context()), page(context.new_page()) {
            page.goto_(url);
        }
        playwright::SyncPlaywright scope;
        playwright::Browser browser;
        playwright::BrowserContext context;
        playwright::Page page;
    };
    QString page_url() const { return QString::fromStdString(server_.url("/")); }

    QTemporaryDir runtime_;
    // The test's TMPDIR.
    QTemporaryDir temp_;
    std::optional<test_support::ScopedEnv> temp_env_;
    std::filesystem::path browsers_;
    test_support::LocalServer server_;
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
    EXPECT_TRUE(test_support::wait_until_no_process(runtime_.path().toStdString(), 5s));
}

TEST_F(LifecycleTest, EmptyBrowserFolderGivesTheMissingExecutableError) {
    QTemporaryDir empty;
    test_support::use_browsers_path(empty.path().toStdString());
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
        ASSERT_EQ(test_support::child_processes_with_command_line("run-driver").size(), 1u);
    }  // neither the context nor the browser closed by hand
    EXPECT_TRUE(test_support::child_processes_with_command_line("run-driver").empty());
    EXPECT_TRUE(test_support::wait_until_no_process(runtime_.path().toStdString(), 5s));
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
    OpenPage open(page_url());
    auto& [scope, browser, context, page] = open;
    const std::vector<int> drivers = test_support::child_processes_with_command_line("run-driver");
    ASSERT_EQ(drivers.size(), 1u);
    ASSERT_FALSE(our_browser_processes().empty());

    // Chromium keeps its profile in the driver's own temporary folder.
    ASSERT_EQ(chromium_profiles().size(), 1u);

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
        EXPECT_LT(failed_at - killed_at, 20s) << "the driver's death ends the call, not its 30 s time-out";
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("signal 9")) << e.what();
    }
    // Later calls fail at once, and so do the closes.
    EXPECT_THROW(page.locator("#never").click(), playwright::TargetClosedError);
    EXPECT_THROW(context.close(), playwright::TargetClosedError);
    EXPECT_NO_THROW(browser.close());

    scope.stop();
    EXPECT_TRUE(test_support::child_processes_with_command_line("run-driver").empty());
    // Chromium, started detached by the driver, ends when its pipe to the driver closes; the
    // profile it left goes with the driver's temporary folder (checked by TearDown).
}

// A stopped driver answers nothing, not even when its own time-out fires: the client's
// deadline ends the call, and the driver is killed (stopped or not) and reaped.
TEST_F(LifecycleTest, AStoppedDriverFailsTheCallAtTheClientsDeadline) {
    OpenPage open(page_url());
    auto& [scope, browser, context, page] = open;
    // A margin shorter than the default keeps the test short; the rule is the same.
    playwright::detail::connection_of(page)->set_call_deadlines({.margin = 2s, .without_timeout = 120s});
    const std::vector<int> drivers = test_support::child_processes_with_command_line("run-driver");
    ASSERT_EQ(drivers.size(), 1u);
    ASSERT_EQ(::kill(drivers.front(), SIGSTOP), 0);

    try {
        page.locator("#never").click({.timeout = 3000});
        FAIL() << "the call must fail";
    } catch (const playwright::TimeoutError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
            "Timeout 5000ms exceeded while waiting for the Playwright driver to answer Frame.click"))
            << e.what();
    }
    EXPECT_TRUE(test_support::child_processes_with_command_line("run-driver").empty()) << "killed and reaped";
    try {
        page.locator("#never").count();
        FAIL() << "a later call must fail";
    } catch (const playwright::TargetClosedError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("did not answer Frame.click")) << e.what();
    }
    EXPECT_NO_THROW(browser.close());
    scope.stop();
}

// However the scope ends, nothing the driver started outlives it, not even a browser that no
// longer answers (stopped here, as one blocked opening a FIFO would be): Playwright starts it
// detached, in a process group of its own, and a browser whose driver died earlier has been
// handed to init.
TEST_F(LifecycleTest, NoBrowserOutlivesTheScopeWhicheverWayItEnds) {
    const struct {
        const char* name;
        bool kill_driver_first;
    } cases[] = {{"stop", false}, {"driver killed, then stop", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenPage open(page_url());
        const std::vector<int> drivers = test_support::child_processes_with_command_line("run-driver");
        ASSERT_EQ(drivers.size(), 1u);
        const std::vector<int> started = test_support::descendant_processes(drivers.front());
        const std::vector<int> browsers = our_browser_processes();
        ASSERT_FALSE(browsers.empty());
        for (const int browser : browsers)
            EXPECT_NE(std::find(started.begin(), started.end(), browser), started.end()) << "descends from the driver";
        for (const int browser : browsers) ::kill(browser, SIGSTOP);
        if (c.kill_driver_first) {
            ::kill(drivers.front(), SIGKILL);
            EXPECT_THROW(open.page.locator("#never").count(), playwright::TargetClosedError);
        }
        open.scope.stop();
        EXPECT_TRUE(test_support::still_running(started).empty())
            << "left running: " << ::testing::PrintToString(test_support::still_running(started));
        EXPECT_TRUE(fs::is_empty(temp_path())) << "the driver's temporary folder goes once its browser has";
    }
}

// The processes among `pids` that descend from none of the others: those started directly by
// their common ancestor.
std::vector<int> topmost(const std::vector<int>& pids) {
    std::vector<int> below;
    for (const int pid : pids)
        for (const int descendant : test_support::descendant_processes(pid)) below.push_back(descendant);
    std::vector<int> top;
    for (const int pid : pids)
        if (std::find(below.begin(), below.end(), pid) == below.end()) top.push_back(pid);
    return top;
}

// The "NAME=" entry of a process's environment ("TMPDIR=/tmp/x"), empty when it has none.
std::string environment_entry(int pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string entry;
    while (std::getline(in, entry, '\0'))
        if (entry.starts_with(name + "=")) return entry;
    return {};
}

// Live processes whose environment holds `entry`, this one excluded.
std::vector<int> processes_carrying(const std::string& entry) {
    std::vector<int> found;
    for (const int pid : test_support::processes_with_command_line(""))
        if (environment_entry(pid, "TMPDIR") == entry) found.push_back(pid);
    return found;
}

// Once the browser and the driver are killed, the browser's helpers (zygotes, GPU, utility,
// renderers) descend from neither and carry no readable mark of the driver: Chromium
// overwrites their environment with its process titles. Stopped, they would not even end by
// themselves. They keep the browser's process group, which the client notes while the driver
// lives: the stop ends that group, and nothing else (another scope's browser lives on).
TEST_F(LifecycleTest, HelpersOfAKilledBrowserDoNotOutliveTheScope) {
    const std::vector<int> earlier_drivers = test_support::child_processes_with_command_line("run-driver");
    std::optional<OpenPage> doomed(std::in_place, page_url());
    std::vector<int> drivers = test_support::child_processes_with_command_line("run-driver");
    std::erase_if(drivers, [&](int pid) {
        return std::find(earlier_drivers.begin(), earlier_drivers.end(), pid) != earlier_drivers.end();
    });
    ASSERT_EQ(drivers.size(), 1u);
    OpenPage bystander(page_url());
    std::vector<int> bystander_drivers = test_support::child_processes_with_command_line("run-driver");
    std::erase_if(bystander_drivers, [&](int pid) {
        return pid == drivers.front() ||
               std::find(earlier_drivers.begin(), earlier_drivers.end(), pid) != earlier_drivers.end();
    });
    ASSERT_EQ(bystander_drivers.size(), 1u);
    // The other scope's driver and browser (its helpers come and go as Chromium sees fit).
    std::vector<int> bystander_processes = topmost(test_support::descendant_processes(bystander_drivers.front()));
    ASSERT_EQ(bystander_processes.size(), 1u);
    bystander_processes.push_back(bystander_drivers.front());

    std::vector<int> started = test_support::descendant_processes(drivers.front());
    const std::vector<int> browsers = topmost(started);
    ASSERT_EQ(browsers.size(), 1u) << ::testing::PrintToString(started);
    std::vector<int> helpers = test_support::descendant_processes(browsers.front());
    ASSERT_GE(helpers.size(), 2u) << "Chromium starts its helpers with the page";
    // Its crash handlers run in sessions of their own, handed to init at once; they still
    // carry the driver's temporary folder.
    const std::string driver_tmpdir = environment_entry(drivers.front(), "TMPDIR");
    ASSERT_FALSE(driver_tmpdir.empty());
    for (const int pid : processes_carrying(driver_tmpdir)) {
        if (std::find(started.begin(), started.end(), pid) != started.end() || pid == drivers.front()) continue;
        started.push_back(pid);
        helpers.push_back(pid);
    }
    for (const int helper : helpers) ::kill(helper, SIGSTOP);
    ::kill(browsers.front(), SIGKILL);
    ::kill(drivers.front(), SIGKILL);
    EXPECT_THROW(doomed->page.locator("#never").count(), playwright::TargetClosedError);
    doomed->scope.stop();

    EXPECT_TRUE(test_support::still_running(started).empty())
        << "left running: " << ::testing::PrintToString(test_support::still_running(started));
    EXPECT_EQ(test_support::still_running(bystander_processes), bystander_processes) << "another scope's browser";
    EXPECT_EQ(bystander.page.locator("#chosen").count(), 1);
    doomed.reset();
    bystander.scope.stop();
}

// The same without root's rights (a kill of another user's process group would fail, and
// /proc shows less): the test above, run again as the user nobody in a process of its own.
TEST(LifecycleUnprivileged, HelpersOfAKilledBrowserDoNotOutliveTheScope) {
    if (::getuid() != 0) GTEST_SKIP() << "not root: the test above runs unprivileged already";
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) GTEST_SKIP() << "no setpriv here to run the test as nobody";
    const QStringList as_nobody{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                QStringLiteral("--clear-groups"), QStringLiteral("--")};
    if (QProcess::execute(setpriv, as_nobody + QStringList{QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "cannot switch to the user nobody here";

    // A folder of its own that nobody may write: its TMPDIR and HOME.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    ASSERT_TRUE(QFile::setPermissions(scratch.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                          QFileDevice::WriteOther | QFileDevice::ExeOther));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), scratch.path());
    environment.insert(QStringLiteral("HOME"), scratch.path());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(setpriv, as_nobody + QStringList{QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                                                 QStringLiteral("--gtest_filter=LifecycleTest."
                                                                "HelpersOfAKilledBrowserDoNotOutliveTheScope")});
    ASSERT_TRUE(child.waitForFinished(240000)) << "the run as nobody did not end";
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
}

// Chromium's socket path must fit in 107 bytes: with a long TMPDIR the driver's folder goes
// to a short system folder instead, and the browser starts.
TEST_F(LifecycleTest, ABrowserStartsWhateverTheLengthOfTMPDIR) {
    std::string long_folder = temp_path().string() + "/";
    long_folder += std::string(60 - long_folder.size(), 'x');
    ASSERT_EQ(long_folder.size(), 60u);
    fs::create_directory(long_folder);
    {
        test_support::ScopedEnv long_tmpdir("TMPDIR", QByteArray::fromStdString(long_folder));
        OpenPage open(page_url());
        EXPECT_EQ(open.page.url(), page_url());
        open.scope.stop();
    }
    EXPECT_TRUE(fs::is_empty(long_folder));
    fs::remove(long_folder);
}

// Chromium writes its profile back while it shuts down: the driver's temporary folder is
// removed only after that, so a stop leaves nothing, time after time.
TEST_F(LifecycleTest, AStopLeavesNothingInTheTemporaryFolder) {
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        {
            OpenPage open(page_url());
            ASSERT_EQ(chromium_profiles().size(), 1u);
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::recursive_directory_iterator(temp_path()))
            left.push_back(fs::relative(entry.path(), temp_path()).string());
        EXPECT_TRUE(left.empty()) << "left in the temporary folder: " << ::testing::PrintToString(left);
    }
}

}  // namespace
