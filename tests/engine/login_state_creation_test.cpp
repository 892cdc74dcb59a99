// Creating the login state against the fake marketplace, in a real (headed) browser.

#include "support/test_files.h"
#include "morvu_uploader_gui/core/browser_session.h"
#include "morvu_uploader_gui/core/login_state.h"
#include "morvu_uploader_gui/errors.h"
#include "playwright/playwright.h"
#include "support/browser_runtime.h"
#include "support/fake_marketplace.h"
#include "support/local_server.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace morvu_uploader_gui::core::use_cases;
using morvu_uploader_gui::errors::KeruSystemError;
using morvu_uploader_gui::errors::ValidationError;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::text_of;
namespace fs = std::filesystem;

namespace {

class LoginState : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "the login browser has a window: needs a display";
        test_support::make_browser_runtime(dir_.path() / "runtime");
    }
    QString runtime() const { return text_of(dir_.path() / "runtime"); }

    QStringList lines;
    LogSink log = [this](const QString& line) { lines << line; };
    TempDir dir_;
};

TEST_F(LoginState, ManualLoginSavesAStateThatCarriesTheSession) {
    test_support::FakeMarketplace market({QStringLiteral("--auto-login-ms=1500")});
    ScopedEnv marketplace("MORVU_MARKETPLACE_URL", market.base_url().toUtf8());
    // A ".json" name stands for its folder, which does not exist yet.
    const fs::path folder = dir_.path() / "new" / "state folder";
    create_state({.state_path = text_of(folder / "login.JSON"), .runtime_dir = runtime(), .log = log});

    const fs::path state_file = folder / "state.json";
    ASSERT_TRUE(fs::is_regular_file(state_file));
    EXPECT_FALSE(fs::exists(folder / "login.JSON"));
    struct stat info {};
    ASSERT_EQ(stat(state_file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("手動ログイン待機を開始します。"),
                                  QStringLiteral("ログイン情報ファイル保存完了: ") + text_of(state_file)}));

    // A fresh context from the saved state is logged in: the upload page does not send it away.
    auto client = sync_playwright();
    const auto browser = client.start().chromium().launch({.headless = true});
    const auto context = browser.new_context({.storage_state = text_of(state_file)});
    const auto page = context.new_page();
    const QString upload_url = market.base_url() + QStringLiteral("/mypage/upload/illustration");
    page.goto_(upload_url);
    EXPECT_TRUE(page.url().startsWith(upload_url)) << page.url().toStdString();
    playwright::expect(page.get_by_role(QStringLiteral("link"), {.name = QStringLiteral("作品を選択")})).to_be_visible();
    context.close();
    browser.close();
}

TEST_F(LoginState, LoginPageWithoutTheFormIsE2004AndKeepsTheEarlierState) {
    test_support::LocalServer site;
    site.add_page("/user_login/login", "<html><body><p>メンテナンス中</p></body></html>");
    ScopedEnv marketplace("MORVU_MARKETPLACE_URL", QByteArray::fromStdString(site.url("")));
    const fs::path folder = dir_.path() / "state";
    fs::create_directories(folder);
    dir_.write("state/state.json", "earlier state");

    QElapsedTimer timer;
    timer.start();
    try {
        create_state({.state_path = text_of(folder), .runtime_dir = runtime(), .log = log});
        FAIL() << "expected E2004";
    } catch (const KeruSystemError& error) {
        EXPECT_EQ(error.code, QStringLiteral("E2004"));
        EXPECT_EQ(error.message, QStringLiteral("E2004: ログイン情報の作成に失敗しました。"));
        EXPECT_FALSE(error.user_message.has_value());
        ASSERT_TRUE(error.cause);
        try {
            std::rethrow_exception(error.cause);
        } catch (const playwright::AssertionError& cause) {
            EXPECT_TRUE(QString::fromUtf8(cause.what()).contains(QStringLiteral("#user_email")));
        }
    }
    // The e-mail field is given the assertions' default of five seconds, not the five minutes
    // of the login wait; the upper bound stays far from both, for a busy machine.
    EXPECT_GE(timer.elapsed(), 5000);
    EXPECT_LT(timer.elapsed(), 120000);
    EXPECT_EQ(test_support::read_bytes(folder / "state.json"), QByteArray("earlier state"));
    EXPECT_EQ(lines, QStringList{QStringLiteral("手動ログイン待機を開始します。")});
}

}  // namespace

// Input checks come before anything is created or started; no browser is needed.
TEST(LoginStateInputs, BlankAndInvalidInputsFailFirst) {
    TempDir dir;
    dir.write("a-file.txt", "x");
    struct Case {
        QString state_path;
        QString runtime_dir;
        const char* code;
        QString message;
    };
    const Case cases[] = {
        {QStringLiteral(" \u3000"), QString(), "E2002", QStringLiteral("ログイン情報保存先フォルダが未設定です。")},
        {text_of(dir.path() / "fresh"), QStringLiteral("\t "), "E2003", QStringLiteral("runtimeディレクトリが未設定です。")},
        {text_of(dir.path() / "a-file.txt"), QStringLiteral("rt"), "E2006",
         QStringLiteral("ログイン情報保存先フォルダを指定してください（ファイルは指定できません）。")},
    };
    qunsetenv("PLAYWRIGHT_BROWSERS_PATH");
    for (const Case& c : cases) {
        try {
            create_state({.state_path = c.state_path, .runtime_dir = c.runtime_dir, .log = [](const QString&) {}});
            ADD_FAILURE() << "expected " << c.code;
        } catch (const ValidationError& error) {
            EXPECT_EQ(error.code, QString::fromLatin1(c.code));
            EXPECT_EQ(error.message, c.message);
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "fresh"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("PLAYWRIGHT_BROWSERS_PATH"));
}

// A runtime folder without a browser build: the launch fails with the library's own error,
// not as a failed login.
TEST(LoginStateInputs, MissingBrowserBuildPassesThroughUnchanged) {
    TempDir dir;
    try {
        create_state({.state_path = text_of(dir.path() / "state"),
                      .runtime_dir = text_of(dir.path() / "empty-runtime"),
                      .log = [](const QString&) {}});
        FAIL() << "the launch cannot succeed";
    } catch (const KeruSystemError& error) {
        FAIL() << "wrapped: " << error.what();
    } catch (const playwright::Error& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("Executable doesn't exist")));
    }
    EXPECT_TRUE(fs::is_directory(dir.path() / "state"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "empty-runtime" / "ms-playwright"));
}

// Without a log sink the creation used to make the state folder and then fail with
// std::bad_function_call at its first line. It is refused before any other check and before
// anything is created, the environment left as it was.
TEST(LoginStateInputs, MissingLogSinkIsRefusedFirst) {
    TempDir dir;
    qunsetenv("PLAYWRIGHT_BROWSERS_PATH");
    const struct {
        const char* name;
        QString state_path;
        QString runtime_dir;
    } cases[] = {
        {"valid inputs", text_of(dir.path() / "fresh" / "state"), text_of(dir.path() / "runtime")},
        {"blank inputs", QStringLiteral(" "), QStringLiteral(" ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            create_state({.state_path = c.state_path, .runtime_dir = c.runtime_dir, .log = {}});
            ADD_FAILURE() << "expected E2036";
        } catch (const KeruSystemError& error) {
            EXPECT_EQ(error.code, QStringLiteral("E2036"));
            EXPECT_EQ(error.message, QStringLiteral("E2036: ログの出力先が渡されていません。"));
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "fresh"));
    EXPECT_FALSE(fs::exists(dir.path() / "runtime"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("PLAYWRIGHT_BROWSERS_PATH"));
}
