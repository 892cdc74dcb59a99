#include "x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <stdexcept>

namespace x11_windows {

namespace {

using Clock = std::chrono::steady_clock;

std::string text_property(::Display* display, Window window, Atom property, Atom type) {
    Atom actual_type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual_type, &format, &items, &remaining,
                           &data) != Success ||
        !data) {
        return {};
    }
    std::string text(reinterpret_cast<const char*>(data), items);
    XFree(data);
    return text;
}

// Windows of other programs come and go while they are looked at; asking about one that has
// just gone is no failure here (Xlib's default handler would end the process).
int ignore_error(::Display*, XErrorEvent*) { return 0; }

bool viewable(::Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

}  // namespace

Display::Display() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) throw std::runtime_error("no X display (DISPLAY)");
    XSetErrorHandler(&ignore_error);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
}

Display::~Display() {
    if (display_) XCloseDisplay(display_);
}

WindowId Display::next_mapped(std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    const Window root = DefaultRootWindow(display_);
    for (;;) {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == MapNotify && event.xmap.event == root) return static_cast<WindowId>(event.xmap.window);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return 0;
        pollfd connection{.fd = ConnectionNumber(display_), .events = POLLIN, .revents = 0};
        poll(&connection, 1, static_cast<int>(left.count()));
    }
}

WindowId Display::wait_for_window(const std::string& title, long pid, std::chrono::milliseconds timeout) {
    const auto wanted = [&](WindowId window) { return pid_of(window) == pid && title_of(window) == title; };
    const Clock::time_point deadline = Clock::now() + timeout;
    // Windows mapped before this call are seen by the scan, later ones by their MapNotify.
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    WindowId found = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            if (viewable(display_, children[i]) && wanted(static_cast<WindowId>(children[i]))) {
                found = static_cast<WindowId>(children[i]);
            }
        }
        if (children) XFree(children);
    }
    while (!found) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return 0;
        const WindowId mapped = next_mapped(left);
        if (mapped && wanted(mapped)) found = mapped;
    }
    return found;
}

std::string Display::title_of(WindowId window) {
    const Atom net_name = XInternAtom(display_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    std::string title = text_property(display_, window, net_name, utf8);
    if (title.empty()) title = text_property(display_, window, XA_WM_NAME, AnyPropertyType);
    return title;
}

long Display::pid_of(WindowId window) {
    Atom actual_type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const Atom net_pid = XInternAtom(display_, "_NET_WM_PID", False);
    if (XGetWindowProperty(display_, window, net_pid, 0, 1, False, XA_CARDINAL, &actual_type, &format, &items, &remaining,
                           &data) != Success ||
        !data) {
        return 0;
    }
    // Format 32 properties come as longs.
    const long pid = items == 1 && format == 32 ? *reinterpret_cast<const long*>(data) : 0;
    XFree(data);
    return pid;
}

void Display::request_close(WindowId window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
    XFlush(display_);
}

}  // namespace x11_windows
