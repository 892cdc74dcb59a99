// The engine's Windows half under Wine: the browser folder's variable set as UTF-16 (run under a
// Western locale, so that the ANSI code page cannot hold the folder's name) reaching the driver
// process intact, the installer started with its console hidden, and the pre-run check of CSV files whose image names are
// Japanese, in code page 932 (the Windows decoder) and in UTF-8.
#include "morvu_uploader_gui/core/browser_runtime.h"
#include "morvu_uploader_gui/core/pre_run_check.h"
#include "playwright/driver_process.h"
#include "windows/child_process.h"
#include "windows/scratch_folder.h"

#include <QString>
#include <QStringList>

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace morvu_uploader_gui::core::use_cases;
using playwright::detail::Clock;
using playwright::detail::DriverProcess;

namespace {

QString text_of(const fs::path& path) { return QString::fromStdWString(path.wstring()); }

// True when code page `page` cannot hold `text`.
bool lossy_in(UINT page, const std::wstring& text) {
    BOOL lost = FALSE;
    WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0, nullptr, &lost);
    return lost;
}

TEST(BrowserFolderVariable, ReachesTheDriverIntactOutsideTheAnsiCodePage) {
    const std::wstring folder = L"C:\\runtime ブラウザ łódź\\ms-playwright";
    ASSERT_TRUE(lossy_in(CP_ACP, folder)) << "the ANSI code page " << GetACP() << " holds the name: the case shows nothing";
    point_browser_library_at(QString::fromStdWString(folder));
    EXPECT_EQ(qEnvironmentVariable("PLAYWRIGHT_BROWSERS_PATH").toStdWString(), folder);
    wchar_t seen[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"PLAYWRIGHT_BROWSERS_PATH", seen, MAX_PATH), 0u);
    EXPECT_EQ(std::wstring(seen), folder);

    // What the driver process gets: the stand-in reports its arguments, then the variable.
    DriverProcess driver(
        {.node = windows_test::helper_path(L"stand_in_driver"), .cli = fs::path(L"report"), .exit_grace = 2s});
    std::string body;
    for (int skipped = 0; skipped < 3; ++skipped) {  // its path, "report", "run-driver"
        ASSERT_EQ(driver.receive(body, Clock::now() + 120s), DriverProcess::Status::message) << driver.closed_reason();
    }
    ASSERT_EQ(driver.receive(body, Clock::now() + 120s), DriverProcess::Status::message) << driver.closed_reason();
    EXPECT_EQ(body, windows_test::utf8(fs::path(folder)));

    // The same value again leaves the environment alone.
    point_browser_library_at(QString::fromStdWString(folder));
    EXPECT_EQ(qEnvironmentVariable("PLAYWRIGHT_BROWSERS_PATH").toStdWString(), folder);
}

// The installer is started through QProcess with its console hidden: the start-up record it
// sees asks for a hidden window. (That no console window opens at all only real Windows shows:
// Wine without a display gives none.)
TEST(BrowserInstaller, StartsWithItsConsoleHidden) {
    const windows_test::ScratchFolder scratch;
    const fs::path report = scratch.path() / L"起動 報告.txt";
    const fs::path runtime = scratch.path() / L"ランタイム";
    QStringList lines;
    const bool installed = detail::install_browser_using(
        text_of(runtime), [&](const QString& line) { lines << line; },
        {.program = windows_test::helper_path(L"installer_report"), .leading_arguments = {text_of(report)}});
    EXPECT_TRUE(installed) << lines.join(u'\n').toStdString();
    std::ifstream in(report);
    std::string flags_text;
    unsigned long flags = 0;
    unsigned show = 99;
    ASSERT_TRUE(std::getline(in, flags_text)) << "the installer wrote no report";
    const auto after = [&](const char* key) {
        const std::size_t at = flags_text.find(key);
        return at == std::string::npos ? std::string("x") : flags_text.substr(at + std::strlen(key));
    };
    try {
        flags = std::stoul(after("flags="), nullptr, 16);
        show = static_cast<unsigned>(std::stoul(after("show=")));
    } catch (const std::exception&) {
        FAIL() << "not a report: " << flags_text;
    }
    EXPECT_TRUE(flags & STARTF_USESHOWWINDOW) << flags_text;
    EXPECT_EQ(show, static_cast<unsigned>(SW_HIDE)) << flags_text;
    EXPECT_NE(flags_text.find("arguments=install chromium"), std::string::npos) << flags_text;
}

class PreRunCheckOnWindows : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root() / L"画像 フォルダ");
        std::ofstream(root() / L"画像 フォルダ" / L"画像 一.png", std::ios::binary) << "png";
        fs::create_directories(root() / L"状態");
        std::ofstream(root() / L"状態" / L"state.json", std::ios::binary) << "{}";
        fs::create_directories(root() / L"ランタイム");
    }
    fs::path root() const { return scratch_.path() / L"チェック ł"; }
    QStringList check(const std::string& csv_bytes) const {
        const fs::path csv = root() / L"投稿 一覧.csv";
        std::ofstream(csv, std::ios::binary | std::ios::trunc) << csv_bytes;
        return collect_csv_check_errors({.csv_path = text_of(csv),
                                         .images_dir = text_of(root() / L"画像 フォルダ"),
                                         .state_path = text_of(root() / L"状態"),
                                         .runtime_dir = text_of(root() / L"ランタイム"),
                                         .sleep_value = 3});
    }
    windows_test::ScratchFolder scratch_;
};

TEST_F(PreRunCheckOnWindows, JapaneseImageNamesInCodePage932AndUtf8) {
    const std::string header = "filename,title,tags,comment,min_size,exclusive,subscription,ai_generated\r\n";
    const std::string missing =
        "画像ファイルが見つかりません: row=3 file=" + windows_test::utf8(root() / L"画像 フォルダ" / L"無い画像.png");
    struct Case {
        const char* name;
        std::string rows;
    };
    const Case cases[] = {
        // 画像 一.png, タイトル, ｶﾀｶﾅ (half-width), then 無い画像.png, in code page 932.
        {"code page 932",
         "\x89\xe6\x91\x9c \x88\xea.png,\x83\x5e\x83\x43\x83\x67\x83\x8b,\xb6\xc0\xb6\xc5,,S,ON,OFF,OFF\r\n"
         "\x96\xb3\x82\xa2\x89\xe6\x91\x9c.png,t,g,,S,ON,OFF,OFF\r\n"},
        {"UTF-8", "画像 一.png,タイトル,ｶﾀｶﾅ,,S,ON,OFF,OFF\r\n無い画像.png,t,g,,S,ON,OFF,OFF\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(header + c.rows).join(u'\n').toStdString(), missing);
    }
    // A byte that neither reading takes.
    EXPECT_EQ(check(header + "\x81\x20.png,t,g,,S,ON,OFF,OFF\r\n").join(u'\n').toStdString(),
              "CSVの文字コードを判定できません（UTF-8/Shift-JIS を確認してください）。");
}

}  // namespace
