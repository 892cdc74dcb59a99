#pragma once
// Top-level windows on the X display, seen from outside the program that shows them: when one
// is mapped, what it is titled, and asking it to close as a window manager's close button does.
// Without a window manager (Xvfb) a program's top-level windows are children of the root.

#include <chrono>
#include <cstdint>
#include <string>

struct _XDisplay;

namespace x11_windows {

using WindowId = std::uint32_t;

class Display {
public:
    // Opens the display named by DISPLAY and starts noticing top-level windows being mapped;
    // throws std::runtime_error without one.
    Display();
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // The next top-level window mapped since the last call (or construction), or 0 once
    // `timeout` has passed.
    WindowId next_mapped(std::chrono::milliseconds timeout);

    // The first top-level window of process `pid` (its _NET_WM_PID) mapped from now on, or
    // already viewable, whose title is `title`; 0 once `timeout` has passed.
    WindowId wait_for_window(const std::string& title, long pid, std::chrono::milliseconds timeout);

    // The window's title (_NET_WM_NAME, else WM_NAME), as UTF-8.
    std::string title_of(WindowId window);

    // The process that owns the window (_NET_WM_PID), or 0 when it does not say.
    long pid_of(WindowId window);

    // Sends WM_DELETE_WINDOW, the request a window manager sends when the user closes a window.
    void request_close(WindowId window);

private:
    _XDisplay* display_ = nullptr;
};

}  // namespace x11_windows
