// Reports how this process was started: the start-up record's flags and show command, and
// whether it has a console window, as "flags=<hex> show=<n> console=<0|1>".
#include <windows.h>

#include <cstdio>

int main() {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    GetStartupInfoW(&startup);
    std::printf("flags=%lx show=%u console=%d\n", static_cast<unsigned long>(startup.dwFlags),
                static_cast<unsigned>(startup.wShowWindow), GetConsoleWindow() != nullptr ? 1 : 0);
    return 0;
}
