/*
 * Tests browser installation into a runtime folder and the helper that amends console-window
 * launch flags. The fixture gives each test a temporary root, clears PLAYWRIGHT_BROWSERS_PATH and
 * collects log lines. It also builds a shell command that writes its arguments and that variable
 * to a marker file and then exits with a chosen status, so the marker's presence shows whether the
 * installer ran. Further tests check which folders count as an installed chromium and how launch
 * flags are amended.
 */
#include "morvu_uploader_gui/core/browser_runtime.h"
#include "morvu_uploader_gui/errors.h"
#include "platform/console_window.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace morvu_uploader_gui::core::use_cases;
using namespace platform;
using morvu_uploader_gui::errors::KeruSystemError;
using morvu_uploader_gui::errors::ValidationError;
namespace fs = std::filesystem;

namespace {

class BrowserRuntime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        root_ = fs::path(dir_.path().toStdString());
        // The install sets this variable in the process environment, so it is cleared before each
        // test, where checks expect it to stay unset or take one value.
        qunsetenv("PLAYWRIGHT_BROWSERS_PATH");
    }

    // A stand-in for the driver's installer: records its arguments and environment, then
    // exits with `status`.
    detail::InstallerCommand stand_in(int status) const {
        // $* puts the installer's arguments on one line and the variable on the next; the trailing
        // sh argument fills $0, so the real arguments start at $1.
        const QString script = QStringLiteral("printf '%s\\n' \"$*\" \"$PLAYWRIGHT_BROWSERS_PATH\" > '%1'; exit %2")
                                   .arg(QString::fromStdString(marker().string()))
                                   .arg(status);
        return {"/bin/sh", {QStringLiteral("-c"), script, QStringLiteral("sh")}};
    }
    fs::path marker() const { return root_ / "installer-ran"; }
    QString runtime() const { return QString::fromStdString((root_ / "runtime").string()); }
    fs::path browser_dir() const { return root_ / "runtime" / "ms-playwright"; }

    QStringList lines;
    LogSink log = [this](const QString& line) { lines << line; };
    QTemporaryDir dir_;
    fs::path root_;
};

TEST_F(BrowserRuntime, BlankRuntimeFolderIsE2001AndChangesNothing) {
    // The empty string and a string of only whitespace, including the ideographic space U+3000,
    // both count as blank.
    for (const QString& blank : {QString(), QStringLiteral(" \t\u3000")}) {
        try {
            detail::install_browser_using(blank, log, stand_in(0));
            FAIL() << "expected E2001";
        } catch (const ValidationError& error) {
            EXPECT_EQ(error.code, QStringLiteral("E2001"));
            EXPECT_EQ(error.message, QStringLiteral("runtimeディレクトリが未設定です。"));
            EXPECT_EQ(error.detail, QStringLiteral("runtime_dir is empty"));
        }
    }
    // The refusal comes before any logging, environment change or installer run.
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_FALSE(qEnvironmentVariableIsSet("PLAYWRIGHT_BROWSERS_PATH"));
    EXPECT_FALSE(fs::exists(marker()));
}

// Without a log sink the install used to create the browser folder and set the environment,
// then fail with std::bad_function_call. It is refused first, with nothing changed.
TEST_F(BrowserRuntime, MissingLogSinkIsRefusedFirst) {
    // The log sink check comes before the folder check, so even a blank folder gets E2036 and not
    // E2001.
    for (const QString& runtime_dir : {runtime(), QStringLiteral(" ")}) {
        try {
            detail::install_browser_using(runtime_dir, {}, stand_in(0));
            FAIL() << "expected E2036";
        } catch (const KeruSystemError& error) {
            EXPECT_EQ(error.code, QStringLiteral("E2036"));
            EXPECT_EQ(error.message, QStringLiteral("E2036: ログの出力先が渡されていません。"));
        }
    }
    EXPECT_FALSE(fs::exists(root_ / "runtime"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("PLAYWRIGHT_BROWSERS_PATH"));
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(BrowserRuntime, ExistingChromiumFolderSkipsTheInstaller) {
    fs::create_directories(browser_dir() / "Chromium-1208");
    // A chromium-<build> folder counts as installed, so the installer is skipped and false is
    // returned after two lines are logged: the path and the already-installed notice.
    EXPECT_FALSE(detail::install_browser_using(runtime(), log, stand_in(0)));
    const QString expected_path = QString::fromStdString(browser_dir().string());
    EXPECT_EQ(lines, (QStringList{QStringLiteral("PLAYWRIGHT_BROWSERS_PATH=") + expected_path,
                                  QStringLiteral("chromium は既にインストール済みです。")}));
    EXPECT_EQ(qEnvironmentVariable("PLAYWRIGHT_BROWSERS_PATH"), expected_path);
    EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(BrowserRuntime, InstallerRunsWithItsArgumentsAndTheBrowserFolder) {
    // A file of that name is no build; the runtime folder itself does not exist yet.
    fs::create_directories(browser_dir());
    std::ofstream(browser_dir() / "chromium-1208").put('x');
    // With only that file present, the installer runs, true is returned and exactly one line is
    // logged.
    EXPECT_TRUE(detail::install_browser_using(runtime(), log, stand_in(0)));
    EXPECT_EQ(lines.size(), 1);
    std::ifstream recorded(marker());
    std::string arguments, browsers_path;
    std::getline(recorded, arguments);
    std::getline(recorded, browsers_path);
    // The installer receives exactly install chromium, and sees the variable set to
    // runtime/ms-playwright.
    EXPECT_EQ(arguments, "install chromium");
    EXPECT_EQ(browsers_path, browser_dir().string());
}

TEST_F(BrowserRuntime, FailingInstallerIsE2005WithItsStatus) {
    try {
        detail::install_browser_using(runtime(), log, stand_in(3));
        FAIL() << "expected E2005";
    } catch (const KeruSystemError& error) {
        EXPECT_EQ(error.code, QStringLiteral("E2005"));
        EXPECT_EQ(error.message, QStringLiteral("E2005: chromium インストールに失敗しました (exit=3)"));
        EXPECT_FALSE(error.user_message.has_value());
        EXPECT_TRUE(error.cause);
    }
    // The browser folder made before the installer ran is left in place after the failure.
    EXPECT_TRUE(fs::is_directory(browser_dir()));
}

TEST_F(BrowserRuntime, CrashedInstallerIsAFailureNotASuccess) {
    // The shell kills itself with SIGKILL, so it has no exit status, and the message must show
    // exit=-1.
    const detail::InstallerCommand crashing{"/bin/sh",
                                            {QStringLiteral("-c"), QStringLiteral("kill -9 $$"), QStringLiteral("sh")}};
    try {
        detail::install_browser_using(runtime(), log, crashing);
        FAIL() << "expected E2005";
    } catch (const KeruSystemError& error) {
        EXPECT_EQ(error.code, QStringLiteral("E2005"));
        EXPECT_EQ(error.message, QStringLiteral("E2005: chromium インストールに失敗しました (exit=-1)"));
    }
}

TEST_F(BrowserRuntime, InstallerThatCannotStartPassesThrough) {
    const detail::InstallerCommand missing{root_ / "no-such-node", {}};
    // A program that cannot start is not reported as E2005; the error from starting it reaches the
    // caller as std::runtime_error.
    EXPECT_THROW(detail::install_browser_using(runtime(), log, missing), std::runtime_error);
}

// The real pinned installer cannot download here: it fails, and says so by its status.
TEST_F(BrowserRuntime, RealInstallerWithoutNetworkFailsWithItsStatus) {
    try {
        // The test depends on the download failing and accepts any status except 0.
        install_browser(runtime(), log);
        FAIL() << "the installer cannot succeed without network";
    } catch (const KeruSystemError& error) {
        EXPECT_EQ(error.code, QStringLiteral("E2005"));
        EXPECT_TRUE(error.message.startsWith(QStringLiteral("E2005: chromium インストールに失敗しました (exit=")));
        EXPECT_FALSE(error.message.endsWith(QStringLiteral("(exit=0)")));
    }
    EXPECT_TRUE(fs::is_directory(browser_dir()));
    EXPECT_EQ(qEnvironmentVariable("PLAYWRIGHT_BROWSERS_PATH"), QString::fromStdString(browser_dir().string()));
}

TEST(ChromiumInstalled, OnlyFoldersNamedChromiumDashCount) {
    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());
    // A missing folder and an empty folder both count as not installed.
    EXPECT_FALSE(_is_chromium_installed(root / "missing"));
    EXPECT_FALSE(_is_chromium_installed(root));
    fs::create_directories(root / "chromium_headless_shell-1208");
    fs::create_directories(root / "ffmpeg-1011");
    std::ofstream(root / "chromium-1").put('x');
    // chromium_headless_shell-, ffmpeg- and a plain file named chromium-1 all leave the result
    // false; the CHROMIUM-9 folder shows that the name check ignores case.
    EXPECT_FALSE(_is_chromium_installed(root));
    fs::create_directories(root / "CHROMIUM-9");
    EXPECT_TRUE(_is_chromium_installed(root));
}

TEST(ConsoleWindow, AmendsTheCallersFlagsOnWindowsAndNothingElsewhere) {
    const ConsoleConstants windows{
        .create_no_window = 0x08000000u, .startf_useshowwindow = 0x1u, .sw_hide = std::uint16_t{0}, .has_startupinfo = true};
    struct Case {
        const char* name;
        LaunchFlags caller;
        std::uint32_t creationflags;
        std::uint32_t dwFlags;
    };
    // Worked case: caller creationflags 0x200 with create_no_window 0x08000000 give 0x08000200;
    // dwFlags 0x100 with startf_useshowwindow 0x1 give 0x101; wShowWindow 5 becomes sw_hide, 0.
    const Case cases[] = {
        {"nothing given", {}, 0x08000000u, 0x1u},
        {"own flags kept", {.creationflags = 0x200u, .startupinfo = StartupInfoRecord{0x100u, 5}}, 0x08000200u, 0x101u},
    };
    for (const Case& c : cases) {
        const LaunchFlags amended = without_console_window(c.caller, windows);
        EXPECT_EQ(amended.creationflags, c.creationflags) << c.name;
        ASSERT_TRUE(amended.startupinfo) << c.name;
        EXPECT_EQ(amended.startupinfo->dwFlags, c.dwFlags) << c.name;
        EXPECT_EQ(amended.startupinfo->wShowWindow, 0) << c.name;
    }
    // A platform without a start-up record gets only the creation flag.
    ConsoleConstants no_record = windows;
    no_record.has_startupinfo = false;
    EXPECT_FALSE(without_console_window({}, no_record).startupinfo);

    // Default ConsoleConstants amend nothing: creationflags 7 stay as they are and no start-up
    // record is added.
    const LaunchFlags untouched = without_console_window({.creationflags = 7u}, ConsoleConstants{});
    EXPECT_EQ(untouched.creationflags, 7u);
    EXPECT_FALSE(untouched.startupinfo);
#ifndef _WIN32
    // Off Windows, the platform's create_no_window is zero.
    EXPECT_FALSE(platform_console_constants().create_no_window);
#endif
}

}  // namespace
