#pragma once
// What a driver leaves running on POSIX when it is killed: Playwright starts each browser
// detached, in a session and process group of its own, so a kill of the driver's group misses
// it; and a browser whose driver died earlier has been handed to init, so it no longer
// descends from the driver. Found by any mark: descending from the driver while it lives,
// carrying the driver's environment entry that no other process has (its own temporary
// folder), or belonging to a process group noted while the driver lived (a browser's helpers
// keep its group, but once the browser and the driver are gone they descend from neither, and
// Chromium overwrites their environment with its process titles). Linux (/proc); elsewhere
// none is found.

#ifndef _WIN32

#include <sys/types.h>

#include <string>
#include <vector>

namespace playwright::detail {

// A process group, with the start time of its leader when it was noted: a group whose number
// has since gone to a new leader is someone else's.
struct ProcessGroup {
    pid_t id;
    unsigned long long leader_started;  // 0: the leader was gone already

    bool operator==(const ProcessGroup&) const = default;
};

// The process groups of the processes that descend from `driver` now, other than the
// driver's own and ours.
std::vector<ProcessGroup> groups_started_by(pid_t driver);

class LeftoverProcesses {
public:
    // Notes the processes that descend from `driver` now; `mark` is a "NAME=value" entry;
    // `groups` were noted earlier (groups_started_by) and go too.
    LeftoverProcesses(pid_t driver, std::string mark, std::vector<ProcessGroup> groups = {});

    // Kills those noted and those carrying the mark now, each with its process group when that
    // is not ours, and the groups noted earlier that are still theirs.
    void kill_all();
    // Waits, for a bounded time, until every process killed has ended.
    void wait_until_gone() const;

private:
    struct Process {
        pid_t pid;
        unsigned long long started;  // tells a reused pid apart
    };
    std::string mark_;
    std::vector<ProcessGroup> groups_;
    std::vector<Process> processes_;
};

}  // namespace playwright::detail

#endif  // !_WIN32
