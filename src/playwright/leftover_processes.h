#pragma once
// What a driver leaves running on POSIX when it is killed: Playwright starts each browser
// detached, in a session and process group of its own, so a kill of the driver's group misses
// it; and a browser whose driver died earlier has been handed to init, so it no longer
// descends from the driver. Found by either mark: descending from the driver while it lives,
// or carrying the driver's environment entry that no other process has (its own temporary
// folder). Linux (/proc); elsewhere none is found.

#ifndef _WIN32

#include <sys/types.h>

#include <string>
#include <vector>

namespace playwright::detail {

class LeftoverProcesses {
public:
    // Notes the processes that descend from `driver` now; `mark` is a "NAME=value" entry.
    LeftoverProcesses(pid_t driver, std::string mark);

    // Kills those noted and those carrying the mark now, each with its process group when that
    // is not ours.
    void kill_all();
    // Waits, for a bounded time, until every process killed has ended.
    void wait_until_gone() const;

private:
    struct Process {
        pid_t pid;
        unsigned long long started;  // tells a reused pid apart
    };
    std::string mark_;
    std::vector<Process> processes_;
};

}  // namespace playwright::detail

#endif  // !_WIN32
