#pragma once
// The engine's waits: every pause between page actions and between rows goes through here,
// so that a test can stand in for the clock (the default sleeps for real).

#include <functional>

namespace morvu_uploader_gui::core::sleeper {

// Takes a duration in seconds and returns once it has passed.
using SleepFunction = std::function<void(double seconds)>;

// Sleeps through the current sleep function.
void sleep_seconds(double seconds);

// A number of seconds drawn uniformly from the closed interval [low, high].
double uniform_seconds(double low, double high);

// Replaces the sleep function of the whole process while it lives (tests). Not nested
// across threads: set it up before the engine runs.
class ScopedSleepFunction {
public:
    explicit ScopedSleepFunction(SleepFunction function);
    ~ScopedSleepFunction();
    ScopedSleepFunction(const ScopedSleepFunction&) = delete;
    ScopedSleepFunction& operator=(const ScopedSleepFunction&) = delete;

private:
    SleepFunction previous_;
};

}  // namespace morvu_uploader_gui::core::sleeper
