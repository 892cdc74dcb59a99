#pragma once
// Child processes that start their work at one moment, as separate jobs that race for one
// file: each child is forked, waits until every one of them is there, then runs its body and
// ends with the body's value as its exit status.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <exception>
#include <functional>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

class ReleasedChildren {
public:
    // A child that ends by an exception out of its body.
    static constexpr int kThrew = 125;

    ReleasedChildren() {
        if (::pipe(gate_) != 0) ADD_FAILURE() << "no pipe: " << errno;
    }
    ~ReleasedChildren() {
        // Children never released are ended, not let loose.
        for (const pid_t pid : children_) ::kill(pid, SIGKILL);
        close_gate();
        for (const pid_t pid : children_) reap(pid);
    }
    ReleasedChildren(const ReleasedChildren&) = delete;
    ReleasedChildren& operator=(const ReleasedChildren&) = delete;

    // Forks a child that runs `body` once released, in a copy of this process (without the
    // parent's other threads).
    void add(const std::function<int()>& body) {
        const pid_t pid = ::fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork failed: " << errno;
            return;
        }
        if (pid == 0) {
            ::close(gate_[1]);
            char byte = 0;
            // The gate opens when the parent closes its end: read() then returns 0 for all.
            while (::read(gate_[0], &byte, 1) < 0 && errno == EINTR) {
            }
            int status = kThrew;
            try {
                status = body();
            } catch (...) {
            }
            ::_exit(status);
        }
        children_.push_back(pid);
    }

    // Releases every child at once and waits for them all; their exit statuses in the order
    // they were added, -1 for one that a signal ended.
    std::vector<int> release_and_wait() {
        close_gate();
        std::vector<int> statuses;
        for (const pid_t pid : children_) statuses.push_back(reap(pid));
        children_.clear();
        return statuses;
    }

private:
    void close_gate() {
        for (int& end : gate_) {
            if (end >= 0) ::close(end);
            end = -1;
        }
    }
    static int reap(pid_t pid) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int gate_[2] = {-1, -1};
    std::vector<pid_t> children_;
};

}  // namespace test_support
