// Start-up: from starting a program to its window being mapped on the X display (where the
// server sends the window its first expose), our executable and the minimal Qt Widgets
// program taking turns, each closed again through WM_DELETE_WINDOW as a user would.
// Usage: startup_bench <runs> <ours> <minimal>; prints the medians in milliseconds.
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
    if (window) display.request_close(window);
    else kill(child, SIGKILL);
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
    if (argc != 4) {
        std::fprintf(stderr, "usage: startup_bench <runs> <ours> <minimal>\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    x11_windows::Display display;
    // One unmeasured start each warms the file cache and the font cache.
    time_to_window(display, argv[2]);
    time_to_window(display, argv[3]);
    std::vector<double> ours;
    std::vector<double> minimal;
    for (int i = 0; i < runs; ++i) {
        const double a = time_to_window(display, argv[2]);
        const double b = time_to_window(display, argv[3]);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a program did not show its window or did not end with status 0\n");
            return 1;
        }
        ours.push_back(a);
        minimal.push_back(b);
    }
    std::printf("ours_median_ms=%.1f\nminimal_median_ms=%.1f\nruns=%d\n", median(ours), median(minimal), runs);
    return 0;
}
