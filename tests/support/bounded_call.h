#pragma once
// A call that blocks forever if the code under test is wrong (one that reads a pipe, say),
// run on a thread of its own with a bound far beyond what it takes. Past the bound the test
// names the hang and ends the process instead of hanging the suite.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <utility>

namespace test_support {

inline constexpr std::chrono::seconds kHangBound{120};

// What `call` returns, or the exception it throws.
template <class Call>
auto within_hang_bound(const char* what, Call call) {
    auto future = std::async(std::launch::async, std::move(call));
    if (future.wait_for(kHangBound) != std::future_status::ready) {
        std::fprintf(stderr, "%s has not returned after %lld s: it blocks\n", what,
                     static_cast<long long>(kHangBound.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    return future.get();
}

}  // namespace test_support
