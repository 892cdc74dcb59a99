#pragma once
// Child processes of the browser install start without a console window on Windows. The rule
// that amends a caller's launch flags is a pure function, so it is tested on every platform;
// only its application to a real launch is Windows-only.

#include <cstdint>
#include <optional>

namespace morvu_uploader_gui::core::use_cases {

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
LaunchFlags _wrapped_popen(LaunchFlags caller, const ConsoleConstants& platform);

}  // namespace morvu_uploader_gui::core::use_cases
