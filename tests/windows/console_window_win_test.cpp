// The installer's children start without a console window: the flags that
// platform::hide_console_window() gives a real CreateProcessW call, as the child sees them.
#include "platform/console_window.h"
#include "windows/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace windows_test;

namespace {

struct Report {
    unsigned long flags = 0;
    unsigned show = 0;
    int console = -1;
};

Report parse(const std::string& output) {
    Report report;
    EXPECT_EQ(std::sscanf(output.c_str(), "flags=%lx show=%u console=%d", &report.flags, &report.show, &report.console), 3)
        << output;
    return report;
}

void hide(DWORD& flags, STARTUPINFOW& startup) { platform::hide_console_window(flags, &startup); }

TEST(ConsoleWindow, ChildSeesShowWindowHideAndHasNoConsole) {
    const ChildResult result = run_child(helper_path(L"startup_report"), {.amend = hide});
    ASSERT_EQ(result.exit_code, 0u) << result.output;
    const Report report = parse(result.output);
    EXPECT_EQ(report.flags & STARTF_USESHOWWINDOW, DWORD{STARTF_USESHOWWINDOW});
    // The caller's own bits (the standard handles here) stay set.
    EXPECT_EQ(report.flags & STARTF_USESTDHANDLES, DWORD{STARTF_USESTDHANDLES});
    EXPECT_EQ(report.show, unsigned{SW_HIDE});
    EXPECT_EQ(report.console, 0);
}

TEST(ConsoleWindow, CreationFlagsGainCreateNoWindowAndKeepTheirOwn) {
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_SHOWMAXIMIZED;
    platform::hide_console_window(flags, &startup);
    EXPECT_EQ(flags, DWORD{CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW});
    EXPECT_EQ(startup.dwFlags, DWORD{STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW});
    EXPECT_EQ(startup.wShowWindow, WORD{SW_HIDE});

    DWORD only_flags = 0;
    platform::hide_console_window(only_flags, nullptr);
    EXPECT_EQ(only_flags, DWORD{CREATE_NO_WINDOW});
}

}  // namespace
