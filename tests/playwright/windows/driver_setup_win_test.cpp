// What the driver's start needs on Windows, under Wine: its temporary folder (owner-only, in
// the user's temporary folder however long its path, never a shared one), the job object that
// takes its process tree down, and node.exe found by a full path, never in the working folder.
// Wine keeps no real ACLs (it shows a DACL made from the Unix mode), so there the rights can
// only be seen to grant nobody else anything.

#include "playwright/driver_error.h"
#include "playwright/driver_location.h"
#include "playwright/driver_process.h"
#include "playwright/driver_temp_folder.h"
#include "windows/child_process.h"
#include "windows/scratch_folder.h"
#include "windows/security.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace windows_test;
using playwright::detail::DriverError;
using playwright::detail::DriverTempFolder;

bool is_utf8(const std::string& text) {
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0) > 0;
}

// An environment variable set for one test, put back as it was.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
        if (size > 0) {
            std::wstring old(size, L'\0');
            old.resize(GetEnvironmentVariableW(name, old.data(), size));
            old_ = old;
        }
        SetEnvironmentVariableW(name, value.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;
    ~ScopedVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

// The working folder changed for one test.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;
    ~ScopedWorkingFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// Chromium's profile with the login cookies goes in there: the folder and what is made in it
// later are the current user's alone.
TEST(DriverTempFolderWin, IsOwnerOnlyWithWhatIsMadeInIt) {
    DriverTempFolder folder;
    expect_owner_only(folder.path());
    const fs::path profile = folder.path() / L"playwright_chromiumdev_profile-x";
    ASSERT_TRUE(CreateDirectoryW(profile.c_str(), nullptr)) << GetLastError();
    const fs::path cookies = profile / L"Cookies";
    const HANDLE file = CreateFileW(cookies.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(file);
    // Wine gives what is made inside the folder a DACL from the Unix mode, not the folder's
    // entry; the Unix side keeps the folder itself 0700, which keeps its contents private there.
    if (!under_wine()) {
        expect_owner_only(profile);
        expect_owner_only(cookies);
    }
    const fs::path made = folder.path();
    folder.remove();
    EXPECT_FALSE(fs::exists(made));
}

// The user's temporary folder wherever it is: a path longer than MAX_PATH is used, not swapped
// for the shared C:\Windows\Temp; one that is missing fails the start with a UTF-8 text that
// names it.
TEST(DriverTempFolderWin, TheUsersTemporaryFolderOrNone) {
    ScratchFolder scratch;
    fs::path deep = scratch.path();
    while (deep.native().size() <= MAX_PATH + 20) deep /= L"一時フォルダ temporary folder";
    fs::create_directories(deep);
    {
        // Windows hands the long path over; Wine refuses to: then the start fails instead.
        ScopedVariable tmp(L"TMP", deep.native());
        ScopedVariable temp(L"TEMP", deep.native());
        try {
            DriverTempFolder folder;
            EXPECT_EQ(folder.path().parent_path(), deep);
            EXPECT_TRUE(fs::is_directory(folder.path()));
        } catch (const DriverError& error) {
            const std::string text = error.what();
            EXPECT_TRUE(under_wine()) << text;
            EXPECT_TRUE(is_utf8(text)) << text;
            EXPECT_EQ(text.rfind("Cannot find the temporary folder for the Playwright driver: ", 0), 0u) << text;
        }
    }
    const fs::path missing = scratch.path() / L"ない フォルダ";
    ScopedVariable tmp(L"TMP", missing.native());
    ScopedVariable temp(L"TEMP", missing.native());
    try {
        DriverTempFolder folder;
        ADD_FAILURE() << "made " << utf8(folder.path());
    } catch (const DriverError& error) {
        const std::string text = error.what();
        EXPECT_TRUE(is_utf8(text)) << text;
        EXPECT_EQ(text.rfind("Cannot create a temporary folder for the Playwright driver in " + utf8(missing) + ": ", 0), 0u)
            << text;
    }
    EXPECT_FALSE(fs::exists(missing));
}

// Kill-on-close is what takes node and Chromium down when the program crashes: a refusal is
// reported (the start then fails), never passed over.
TEST(DriverJobWin, KillOnCloseIsSetOrRefusalReported) {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(playwright::detail::set_kill_on_close(job));
    // A process in the job, which would run for ever, ends when the job's last handle closes.
    std::wstring command = quoted(helper_path(L"stand_in_driver").native()) + L" deaf";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &process))
        << GetLastError();
    EXPECT_TRUE(AssignProcessToJobObject(job, process.hProcess)) << GetLastError();
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    CloseHandle(job);
    const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
    EXPECT_EQ(waited, DWORD{WAIT_OBJECT_0}) << "the process outlived its job";
    if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);

    const HANDLE not_a_job = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(not_a_job, nullptr);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(playwright::detail::set_kill_on_close(not_a_job));
    EXPECT_NE(GetLastError(), DWORD{ERROR_SUCCESS});
    CloseHandle(not_a_job);
}

// A bare name is not looked up: not in the program's folder (where the stand-in lies), not in
// the working folder, not on PATH.
TEST(DriverProcessWin, ABareNameIsNotLookedUp) {
    ScratchFolder scratch;
    ScopedWorkingFolder working(scratch.path());
    ScopedVariable path(L"PATH", helper_path(L"stand_in_driver").parent_path().native());
    EXPECT_THROW(playwright::detail::DriverProcess({.node = L"stand_in_driver.exe", .cli = L"echo", .exit_grace = 2s}),
                 DriverError);
    // By its full path it starts.
    playwright::detail::DriverProcess started({.node = helper_path(L"stand_in_driver"), .cli = L"echo", .exit_grace = 2s});
    ASSERT_TRUE(started.send("{}", playwright::detail::Clock::now() + 120s));
    std::string body;
    EXPECT_EQ(started.receive(body, playwright::detail::Clock::now() + 120s),
              playwright::detail::DriverProcess::Status::message);
}

// Without a node.exe of its own the driver takes the first one in an absolute folder of PATH,
// by its full path; the working folder, which holds a planted one, never counts. With none on
// PATH either, the path of its own is given, and starting it fails naming that path. One of its
// own wins over PATH.
TEST(NodeExecutableWin, FoundInAbsoluteFoldersOfPathOnly) {
    ScratchFolder scratch;
    const fs::path driver = scratch.path() / L"playwright" / L"driver";
    fs::create_directories(driver);
    for (const fs::path& planted : {scratch.path() / L"node.exe", scratch.path() / L"bin" / L"node.exe",
                                    scratch.path() / L"Program Files" / L"nodejs" / L"node.exe"}) {
        fs::create_directories(planted.parent_path());
        std::ofstream(planted) << "MZ";
    }
    ScopedWorkingFolder working(scratch.path());
    {
        ScopedVariable path(L"PATH", L".;bin;;" + (scratch.path() / L"Program Files" / L"nodejs").native());
        EXPECT_EQ(playwright::detail::node_executable_in(driver),
                  scratch.path() / L"Program Files" / L"nodejs" / L"node.exe");
        std::ofstream(driver / L"node.exe") << "MZ";
        EXPECT_EQ(playwright::detail::node_executable_in(driver), driver / L"node.exe");
        fs::remove(driver / L"node.exe");
    }
    ScopedVariable path(L"PATH", L".;bin");
    EXPECT_EQ(playwright::detail::node_executable_in(driver), driver / L"node.exe");
}

}  // namespace
