#ifndef _WIN32

#include "playwright/leftover_processes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace playwright::detail {
namespace {

// A process can end while its /proc files are read: the read then fails (ESRCH) and the
// process counts as gone. Read with the system calls, as a stream's buffer would throw there
// and take the close that called this down with it.
std::string read_all(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string contents;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            contents.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            contents.clear();
            break;
        }
    }
    ::close(fd);
    return contents;
}

struct Stat {
    char state;
    pid_t parent;
    pid_t group;
    unsigned long long started;
};

// /proc/<pid>/stat: the fields after the command's closing parenthesis.
std::optional<Stat> stat_of(pid_t pid) {
    const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
    Stat result{};
    int parent = 0;
    int group = 0;
    // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime
    // cutime cstime priority nice num_threads itrealvalue starttime
    if (std::sscanf(stat.c_str() + close + 2,
                    "%c %d %d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &result.state, &parent,
                    &group, &result.started) != 4)
        return std::nullopt;
    result.parent = parent;
    result.group = group;
    return result;
}

std::vector<pid_t> all_pids() {
    std::vector<pid_t> pids;
    DIR* proc = ::opendir("/proc");
    if (!proc) return pids;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    ::closedir(proc);
    return pids;
}

bool carries(pid_t pid, const std::string& mark) {
    const std::string environment = read_all("/proc/" + std::to_string(pid) + "/environ");
    for (std::size_t at = 0; at < environment.size();) {
        const std::size_t end = std::min(environment.find('\0', at), environment.size());
        if (environment.compare(at, end - at, mark) == 0) return true;
        at = end + 1;
    }
    return false;
}

struct Descendant {
    pid_t pid;
    unsigned long long started;
    pid_t group;
};

std::vector<Descendant> descendants_of(pid_t ancestor) {
    std::multimap<pid_t, Descendant> children;
    for (const pid_t pid : all_pids())
        if (const auto stat = stat_of(pid)) children.insert({stat->parent, {pid, stat->started, stat->group}});
    std::vector<Descendant> found;
    std::vector<pid_t> pending{ancestor};
    while (!pending.empty()) {
        const pid_t parent = pending.back();
        pending.pop_back();
        const auto [first, last] = children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
            pending.push_back(it->second.pid);
        }
    }
    return found;
}

// Whether the group `group` noted is still the one it was: its number has not gone to a new
// leader. (While any member lives, the number stays taken.)
bool still_the_same(const ProcessGroup& group) {
    const auto leader = stat_of(group.id);
    return !leader || leader->started == group.leader_started;
}

}  // namespace

std::vector<ProcessGroup> groups_started_by(pid_t driver) {
    const pid_t our_group = ::getpgrp();
    const auto driver_stat = stat_of(driver);
    std::vector<ProcessGroup> groups;
    for (const Descendant& process : descendants_of(driver)) {
        if (process.group <= 1 || process.group == our_group || (driver_stat && process.group == driver_stat->group))
            continue;
        if (std::any_of(groups.begin(), groups.end(), [&](const ProcessGroup& g) { return g.id == process.group; }))
            continue;
        const auto leader = stat_of(process.group);
        groups.push_back({process.group, leader ? leader->started : 0});
    }
    return groups;
}

LeftoverProcesses::LeftoverProcesses(pid_t driver, std::string mark, std::vector<ProcessGroup> groups)
    : mark_(std::move(mark)), groups_(std::move(groups)) {
    for (const Descendant& process : descendants_of(driver)) processes_.push_back({process.pid, process.started});
}

void LeftoverProcesses::kill_all() {
    const pid_t self = ::getpid();
    const pid_t our_group = ::getpgrp();
    const std::vector<pid_t> pids = all_pids();
    for (const pid_t pid : pids) {
        if (pid == self || !carries(pid, mark_)) continue;
        if (const auto stat = stat_of(pid)) processes_.push_back({pid, stat->started});
    }
    // Their groups go too (a browser's helpers whose environment cannot be read among them),
    // and so do the groups noted earlier, whose processes may have none of the other marks
    // left; all are waited for with them.
    std::vector<pid_t> groups;
    const auto add_group = [&](pid_t group) {
        if (group > 1 && group != our_group && std::find(groups.begin(), groups.end(), group) == groups.end())
            groups.push_back(group);
    };
    for (const Process& process : processes_) {
        const auto stat = stat_of(process.pid);
        if (stat && stat->started == process.started) add_group(stat->group);
    }
    for (const ProcessGroup& group : groups_)
        if (still_the_same(group)) add_group(group.id);
    for (const pid_t pid : pids) {
        const auto stat = stat_of(pid);
        if (stat && pid != self && std::find(groups.begin(), groups.end(), stat->group) != groups.end())
            processes_.push_back({pid, stat->started});
    }
    for (const pid_t group : groups) ::kill(-group, SIGKILL);
    for (const Process& process : processes_) {
        const auto stat = stat_of(process.pid);
        if (stat && stat->started == process.started && stat->state != 'Z') ::kill(process.pid, SIGKILL);
    }
}

void LeftoverProcesses::wait_until_gone() const {
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    for (const Process& process : processes_) {
        for (;;) {
            const auto stat = stat_of(process.pid);
            if (!stat || stat->started != process.started || stat->state == 'Z') break;
            if (std::chrono::steady_clock::now() >= give_up) return;
            std::this_thread::sleep_for(5ms);
        }
    }
}

}  // namespace playwright::detail

#endif  // !_WIN32
