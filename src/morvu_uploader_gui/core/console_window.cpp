/*
 * Supplies the Windows console-hiding constants, which are absent elsewhere, and amends a caller's
 * launch flags with them while keeping every bit the caller set.
 */
#include "morvu_uploader_gui/core/console_window.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace morvu_uploader_gui::core::use_cases {

ConsoleConstants platform_console_constants() {
#ifdef _WIN32
    return ConsoleConstants{.create_no_window = CREATE_NO_WINDOW,
                            .startf_useshowwindow = STARTF_USESHOWWINDOW,
                            .sw_hide = SW_HIDE,
                            .has_startupinfo = true};
#else
    return {};
#endif
}

LaunchFlags _wrapped_popen(LaunchFlags caller, const ConsoleConstants& platform) {
    // Off Windows create_no_window is absent, so the caller's flags come back unchanged.
    if (!platform.create_no_window) return caller;
    LaunchFlags amended = caller;
    amended.creationflags = caller.creationflags.value_or(0) | *platform.create_no_window;
    // On Windows a launch with no start-up record gets a zeroed one, which then receives
    // STARTF_USESHOWWINDOW and SW_HIDE.
    if (!amended.startupinfo && platform.has_startupinfo) amended.startupinfo = StartupInfoRecord{};
    if (amended.startupinfo) {
        amended.startupinfo->dwFlags |= platform.startf_useshowwindow;
        if (platform.sw_hide) amended.startupinfo->wShowWindow = *platform.sw_hide;
    }
    return amended;
}

}  // namespace morvu_uploader_gui::core::use_cases
