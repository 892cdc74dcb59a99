/*
 * Adds CREATE_NO_WINDOW to a child launch. platform_console_constants gives the Windows constants,
 * or all-empty ones elsewhere. without_console_window applies the rule to a plain record, and
 * hide_console_window copies a CreateProcessW call's fields into that record, amends it and writes
 * the result back.
 */
#include "platform/console_window.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace platform {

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

LaunchFlags without_console_window(LaunchFlags caller, const ConsoleConstants& platform) {
    // Without CREATE_NO_WINDOW nothing changes, so off Windows the caller's flags come back as
    // given.
    if (!platform.create_no_window) return caller;
    LaunchFlags amended = caller;
    // Absent flags start at 0; the OR keeps every bit the caller set.
    amended.creationflags = caller.creationflags.value_or(0) | *platform.create_no_window;
    if (!amended.startupinfo && platform.has_startupinfo) amended.startupinfo = StartupInfoRecord{};
    if (amended.startupinfo) {
        amended.startupinfo->dwFlags |= platform.startf_useshowwindow;
        if (platform.sw_hide) amended.startupinfo->wShowWindow = *platform.sw_hide;
    }
    return amended;
}

#ifdef _WIN32
void hide_console_window(unsigned long& creation_flags, _STARTUPINFOW* startup) {
    static_assert(sizeof(DWORD) == sizeof(std::uint32_t) && sizeof(WORD) == sizeof(std::uint16_t));
    LaunchFlags flags{.creationflags = static_cast<std::uint32_t>(creation_flags)};
    if (startup) flags.startupinfo = StartupInfoRecord{startup->dwFlags, startup->wShowWindow};
    const LaunchFlags amended = without_console_window(flags, platform_console_constants());
    // Both dereferences hold on Windows: the constants always carry create_no_window, and a record
    // was passed in whenever startup is non-null.
    creation_flags = *amended.creationflags;
    if (startup) {
        startup->dwFlags = amended.startupinfo->dwFlags;
        startup->wShowWindow = amended.startupinfo->wShowWindow;
    }
}
#endif

}  // namespace platform
