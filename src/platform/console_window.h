#pragma once
// Child processes of the browser install start without a console window on Windows. The rule
// that amends a caller's launch flags is a pure function, so it is tested on every platform;
// hide_console_window() applies it to a real CreateProcessW call.

#include <cstdint>
#include <optional>

#ifdef _WIN32
struct _STARTUPINFOW;
#endif

namespace platform {

// The start-up record of a Windows child process, reduced to the fields the rule touches.
struct StartupInfoRecord {
    std::uint32_t dwFlags = 0;
    std::uint16_t wShowWindow = 0;
};

// What a caller asks of one launch.
struct LaunchFlags {
    std::optional<std::uint32_t> creationflags;
    std::optional<StartupInfoRecord> startupinfo;
};

// The platform's constants, taken once when suppression starts. A platform without
// CREATE_NO_WINDOW changes nothing.
struct ConsoleConstants {
    std::optional<std::uint32_t> create_no_window;
    std::uint32_t startf_useshowwindow = 0;
    std::optional<std::uint16_t> sw_hide;
    bool has_startupinfo = false;
};

// The constants of the platform the program was built for (all absent off Windows).
ConsoleConstants platform_console_constants();

// The caller's flags amended: CREATE_NO_WINDOW added to the creation flags, STARTF_USESHOWWINDOW
// added to the start-up record (a new one made when none was given and the platform has the
// record), wShowWindow set to SW_HIDE. The caller's own bits stay set.
LaunchFlags without_console_window(LaunchFlags caller, const ConsoleConstants& platform);

#ifdef _WIN32
// Amends the creation flags and start-up record of a CreateProcessW call in place (as
// QProcess::CreateProcessArguments holds them) so that the child gets no console window.
// Without a record only the flags change.
void hide_console_window(unsigned long& creation_flags, _STARTUPINFOW* startup);
#endif

}  // namespace platform
