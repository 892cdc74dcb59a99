// The driver process on Windows, under Wine, against a stand-in driver built as a Windows
// program (stand_in_driver.cpp): frames both ways, large ones, an answer split across reads,
// a driver that does not answer or does not read (the deadlines), a driver that exits or is
// killed (the waiting call fails at once and nothing of the driver's is left: its job object),
// its command line and its environment. Waits are bounded far from what they take.

#include "playwright/driver_error.h"
#include "playwright/driver_process.h"
#include "windows/child_process.h"
#include "windows/scratch_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using playwright::detail::Clock;
using playwright::detail::DriverCommand;
using playwright::detail::DriverProcess;
using Status = DriverProcess::Status;

fs::path stand_in() { return windows_test::helper_path(L"stand_in_driver"); }

DriverCommand scenario(const std::wstring& name, const fs::path& program = stand_in()) {
    return {.node = program, .cli = fs::path(name), .exit_grace = 2s};
}

std::string next(DriverProcess& driver, std::optional<Clock::time_point> deadline = Clock::now() + 120s) {
    std::string body;
    EXPECT_EQ(driver.receive(body, deadline), Status::message) << driver.closed_reason();
    return body;
}

std::string utf8(const std::wstring& text) { return windows_test::utf8(fs::path(text)); }

// The process with this id has ended (or never was).
bool ended(HANDLE process) { return !process || WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

HANDLE open_process(unsigned long pid) {
    return OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
}

TEST(WindowsDriverProcess, FramesGoBothWaysWholeWhateverTheirSize) {
    for (const wchar_t* name : {L"echo", L"split"}) {
        SCOPED_TRACE(utf8(name));
        DriverProcess driver(scenario(name));
        // Larger than the pipe's buffer, so that both ends wait for the other in the middle.
        for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(70000), std::size_t(5u << 20)}) {
            std::string body(size, 'x');
            for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 26);
            ASSERT_TRUE(driver.send(body, Clock::now() + 120s));
            EXPECT_EQ(next(driver), body) << size;
        }
        // Several answers that come while nobody waits: the reader thread queues them in order.
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(driver.send(std::to_string(i), Clock::now() + 120s));
        Sleep(300);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(next(driver), std::to_string(i));
    }
}

TEST(WindowsDriverProcess, ADriverThatDoesNotAnswerOrReadMissesTheDeadline) {
    {
        DriverProcess driver(scenario(L"silent"));
        ASSERT_TRUE(driver.send("{}", Clock::now() + 120s));
        std::string body;
        const auto started = Clock::now();
        EXPECT_EQ(driver.receive(body, started + 500ms), Status::timeout);
        EXPECT_GE(Clock::now() - started, 500ms);
    }
    {
        DriverProcess driver(scenario(L"deaf"));
        const auto started = Clock::now();
        EXPECT_FALSE(driver.send(std::string(4u << 20, 'x'), started + 500ms)) << "the pipe cannot hold 4 MB";
        EXPECT_GE(Clock::now() - started, 500ms);
        driver.kill();
    }
}

// The stand-in and the child it started: both end with the driver's job, whichever way the
// driver goes; the call that waits fails at once.
TEST(WindowsDriverProcess, ADriverThatExitsOrIsKilledFailsTheWaitingCallAndLeavesNothing) {
    const struct {
        const char* name;
        const wchar_t* scenario;
        const char* reason;
    } cases[] = {{"exits", L"family exit", "exited with status 3"}, {"is killed", L"family", "exited with status 9"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<DriverProcess> driver(std::in_place, scenario(c.scenario));
        std::istringstream pids(next(*driver));
        unsigned long driver_pid = 0, child_pid = 0;
        pids >> driver_pid >> child_pid;
        HANDLE driver_process = open_process(driver_pid);
        HANDLE child = open_process(child_pid);
        ASSERT_NE(driver_process, nullptr);
        ASSERT_NE(child, nullptr);
        ASSERT_FALSE(ended(child));
        const fs::path temp = driver->temp_folder();
        EXPECT_TRUE(fs::is_directory(temp));

        std::thread killer([&] {
            if (std::string(c.name) != "is killed") return;
            Sleep(300);
            EXPECT_TRUE(TerminateProcess(driver_process, 9));
        });
        std::string body;
        EXPECT_EQ(driver->receive(body, std::nullopt), Status::closed);
        killer.join();
        EXPECT_NE(driver->closed_reason().find(c.reason), std::string::npos) << driver->closed_reason();
        driver->kill();
        EXPECT_TRUE(ended(driver_process));
        EXPECT_TRUE(ended(child)) << "the driver's child outlived it";
        EXPECT_THROW(driver->send("{}", std::nullopt), playwright::detail::DriverClosedError);
        driver.reset();
        EXPECT_FALSE(fs::exists(temp));
        CloseHandle(child);
        CloseHandle(driver_process);
    }
}

TEST(WindowsDriverProcess, AnExitWhileACallWaitsEndsTheWait) {
    DriverProcess driver(scenario(L"exit"));
    ASSERT_TRUE(driver.send("{}", Clock::now() + 120s));
    std::string body;
    EXPECT_EQ(driver.receive(body, std::nullopt), Status::closed);
    EXPECT_NE(driver.closed_reason().find("exited with status 3"), std::string::npos) << driver.closed_reason();
}

// A program in a folder with spaces and Japanese characters, an argument with quotes, spaces,
// Japanese characters and backslashes (one at the end): the child's runtime gets them back
// unchanged. Its environment is ours with the driver's variables.
TEST(WindowsDriverProcess, TheDriverGetsItsArgumentsAndEnvironmentIntact) {
    const windows_test::ScratchFolder scratch;
    const fs::path folder = scratch.path() / L"driver with space 日本語";
    fs::create_directories(folder);
    const fs::path program = folder / L"stand in.exe";
    fs::copy_file(stand_in(), program, fs::copy_options::overwrite_existing);
    const std::wstring browsers = L"C:\\ms playwright\\ブラウザ";
    ASSERT_TRUE(SetEnvironmentVariableW(L"PLAYWRIGHT_BROWSERS_PATH", browsers.c_str()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"pw_lang_name", L"javascript"));
    const std::wstring argument = L"report \"quoted\" 作品\\ a\\\\\"b\\";
    {
        DriverProcess driver(scenario(argument, program));
        EXPECT_EQ(next(driver), utf8(program.wstring()));
        EXPECT_EQ(next(driver), utf8(argument));
        EXPECT_EQ(next(driver), "run-driver");
        EXPECT_EQ(next(driver), utf8(browsers));
        const std::string temp = utf8(driver.temp_folder().wstring());
        EXPECT_EQ(next(driver), temp);
        EXPECT_EQ(next(driver), temp);
        EXPECT_EQ(next(driver), "python") << "the client's value replaces ours, whatever the case of its name";
        // The block's order is the client's (WindowsEnvironmentBlock tests it): Wine adds
        // variables of its own (SYSTEMDRIVE, WINEDATADIR, ...) after it, so what the child sees
        // is not sorted here. One entry of the client's variable, whatever the case of ours.
        std::istringstream names(next(driver));
        std::vector<std::string> upper;
        for (std::string name; std::getline(names, name);) {
            for (char& ch : name)
                if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            upper.push_back(name);
        }
        EXPECT_EQ(std::count(upper.begin(), upper.end(), "PW_LANG_NAME"), 1);
    }
    SetEnvironmentVariableW(L"pw_lang_name", nullptr);
}

TEST(WindowsDriverProcess, AProgramThatCannotStartIsAClearError) {
    try {
        DriverProcess driver(scenario(L"echo", windows_test::own_folder() / L"no such driver.exe"));
        ADD_FAILURE() << "the start must fail";
    } catch (const playwright::detail::DriverError& e) {
        EXPECT_NE(std::string(e.what()).find("no such driver.exe"), std::string::npos) << e.what();
    }
}

}  // namespace
