/*
 * Routes every wait through one process-wide sleep function guarded by a mutex;
 * ScopedSleepFunction swaps it and restores the previous one when it goes, and uniform_seconds
 * draws the random durations.
 */
#include "morvu_uploader_gui/core/sleeper.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

namespace morvu_uploader_gui::core::sleeper {

namespace {

void real_sleep(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::mutex& sleep_mutex() {
    static std::mutex mutex;
    return mutex;
}

SleepFunction& current() {
    static SleepFunction function = real_sleep;
    return function;
}

}  // namespace

void sleep_seconds(double seconds) {
    SleepFunction function;
    {
        std::lock_guard lock(sleep_mutex());
        // Copied under the lock and called outside it, so a long sleep never blocks a swap, and a
        // swap does not touch a sleep already started.
        function = current();
    }
    function(seconds);
}

double uniform_seconds(double low, double high) {
    // One generator per thread, seeded once, so draws need no lock.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    // The distribution's interval is half-open; its upper end moved by one step closes it.
    std::uniform_real_distribution<double> draw(low, std::nextafter(high, std::numeric_limits<double>::infinity()));
    // The min keeps a draw that lands on the step just above high at high.
    return std::min(draw(generator), high);
}

ScopedSleepFunction::ScopedSleepFunction(SleepFunction function) {
    std::lock_guard lock(sleep_mutex());
    previous_ = std::exchange(current(), std::move(function));
}

ScopedSleepFunction::~ScopedSleepFunction() {
    std::lock_guard lock(sleep_mutex());
    current() = std::move(previous_);
}

}  // namespace morvu_uploader_gui::core::sleeper
