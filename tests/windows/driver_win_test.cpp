// The real pinned driver run by Node for Windows (the node.exe the package ships) under Wine:
// the handshake completes, a launch with no browser installed fails with the driver's own
// "Executable doesn't exist at" error naming the browser folder, as on Linux, and once the
// scope has ended no node.exe is left.
#include "morvu_uploader_gui/core/browser_runtime.h"
#include "playwright/driver_location.h"
#include "playwright/playwright.h"
#include "windows/scratch_folder.h"

#include <QString>

#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// The running processes whose program is named node.exe.
int node_processes() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, L"node.exe") == 0) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

TEST(WindowsDriver, HandshakeThenTheMissingBrowserError) {
    ASSERT_TRUE(fs::is_regular_file(playwright::driver_dir() / L"node.exe")) << "no node.exe beside the driver";
    ASSERT_EQ(node_processes(), 0);
    const windows_test::ScratchFolder scratch;
    const fs::path browsers = scratch.path() / L"ブラウザ なし" / L"ms-playwright";
    fs::create_directories(browsers);
    const QString browsers_text = QString::fromStdWString(browsers.wstring());
    // The driver writes to our standard error. Under Wine ours is a Unix pipe, on which
    // node.exe cannot open its stderr (EBADF): a Windows file takes its place, as a windowed
    // program's absent stderr does on Windows.
    const fs::path driver_log = scratch.path() / L"driver-stderr.txt";
    const HANDLE log_file = CreateFileW(driver_log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(log_file, INVALID_HANDLE_VALUE);
    const HANDLE our_stderr = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, log_file);
    struct Restore {
        HANDLE previous, file;
        ~Restore() {
            SetStdHandle(STD_ERROR_HANDLE, previous);
            CloseHandle(file);
        }
    } restore{our_stderr, log_file};
    const auto driver_output = [&] {
        std::ifstream in(driver_log, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    morvu_uploader_gui::core::use_cases::point_browser_library_at(browsers_text);
    {
        playwright::SyncPlaywright scope;
        playwright::Playwright started = [&] {
            try {
                return scope.start();
            } catch (...) {
                ADD_FAILURE() << "the driver said:\n" << driver_output();
                throw;
            }
        }();
        const playwright::BrowserType chromium = started.chromium();
        EXPECT_EQ(node_processes(), 1);
        try {
            chromium.launch({.headless = true});
            FAIL() << "the launch cannot succeed without a browser";
        } catch (const playwright::Error& error) {
            const QString text = QString::fromUtf8(error.what());
            EXPECT_TRUE(text.section(u'\n', 0, 0).contains(QStringLiteral("Executable doesn't exist at "))) << error.what();
            EXPECT_TRUE(text.contains(browsers_text, Qt::CaseInsensitive)) << error.what();
        }
    }
    EXPECT_EQ(node_processes(), 0);
}

}  // namespace
