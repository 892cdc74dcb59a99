// Start-up: from starting a program to its window being mapped on the X display (where the
// server sends the window its first expose), our executable, the same form compiled by uic and
// the minimal Qt Widgets program taking turns, each closed again through WM_DELETE_WINDOW as a
// user would.
// Usage: startup_bench <runs> <ours> <uic form> <minimal>; prints the medians in milliseconds.
// Needs DISPLAY (bench/window/run uses Xvfb).

#include "x11_windows.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Milliseconds from fork to the map; a negative value when the window never showed.
double time_to_window(x11_windows::Display& display, const char* program) {
    while (display.next_mapped(0ms) != 0) {
    }
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    const x11_windows::WindowId window = display.next_mapped(60s);
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (window)
        display.request_close(window);
    else
        kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!window || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return elapsed;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: startup_bench <runs> <ours> <uic form> <minimal>\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    const char* const names[] = {"ours", "uic_form", "minimal"};
    const char* const programs[] = {argv[2], argv[3], argv[4]};
    x11_windows::Display display;
    // One unmeasured start each warms the file cache and the font cache.
    for (const char* program : programs) time_to_window(display, program);
    std::vector<double> times[3];
    for (int i = 0; i < runs; ++i) {
        for (int p = 0; p < 3; ++p) {
            const double ms = time_to_window(display, programs[p]);
            if (ms < 0) {
                std::fprintf(stderr, "%s did not show its window or did not end with status 0\n", programs[p]);
                return 1;
            }
            times[p].push_back(ms);
        }
    }
    for (int p = 0; p < 3; ++p) std::printf("%s_median_ms=%.1f\n", names[p], median(times[p]));
    std::printf("runs=%d\n", runs);
    return 0;
}
