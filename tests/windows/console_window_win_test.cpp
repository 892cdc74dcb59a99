// The installer's children start without a console window: the flags that
// platform::hide_console_window() gives a real CreateProcessW call, as the child sees them.
#include "platform/console_window.h"
#include "windows/child_process.h"

#include <gtest/gtest.h>

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

using namespace windows_test;

namespace {

struct Report {
    unsigned long flags = 0;
    unsigned show = 0;
    int console = -1;
};

// The number after "<key>=" in the report; the test fails when it is missing.
template <typename Number>
Number field(const std::string& output, std::string_view key, int base) {
    const std::string marker = std::string(key) + "=";
    const std::size_t at = output.find(marker);
    Number value{};
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << key << " in " << output;
        return value;
    }
    const char* begin = output.data() + at + marker.size();
    const auto [end, error] = std::from_chars(begin, output.data() + output.size(), value, base);
    EXPECT_TRUE(error == std::errc{} && end != begin) << "no number after " << marker << " in " << output;
    return value;
}

Report parse(const std::string& output) {
    return Report{.flags = field<unsigned long>(output, "flags", 16),
                  .show = field<unsigned>(output, "show", 10),
                  .console = field<int>(output, "console", 10)};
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
    // On Windows CREATE_NO_WINDOW leaves the child's console without a window. (Wine without a
    // display gives no console a window, so there this holds either way; the flag itself is
    // checked below.)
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
