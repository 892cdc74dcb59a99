/*
 * Scans Linux /proc to find processes by their command line, the children of this process among
 * them, every descendant of a pid, and which pids are still alive; zombies count as gone
 * throughout. Each function reads /proc/<pid>/cmdline or /proc/<pid>/stat through read_all, which
 * gives an empty string when the process vanished mid-read. The stat line is parsed from its last
 * ')'. wait_until_no_process polls processes_with_command_line every 20 ms until nothing matches
 * or the deadline passes.
 */
#include "support/processes.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

namespace test_support {
namespace {

// A process can end while its /proc files are read; the read then fails (libstdc++ throws
// from the stream buffer), and the process simply counts as gone.
std::string read_all(const std::filesystem::path& file) {
    try {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::exception&) {
        return {};
    }
}

bool is_zombie(const std::filesystem::path& proc_dir) {
    const std::string stat = read_all(proc_dir / "stat");
    // The command name in parentheses may itself hold spaces or ')', so the last ')' is taken; the
    // state letter sits two characters after it, e.g. "42 (a) b) Z 1" gives 'Z'. An empty read
    // gives npos, so the process counts as not a zombie.
    const auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

std::vector<int> processes_with_command_line(const std::string& needle) {
    std::vector<int> found;
    const int self = static_cast<int>(::getpid());
    std::error_code ec;
    // With the error_code form, a /proc that cannot be opened yields an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit entries are processes; names such as "self" or "sys" are skipped before
        // std::stoi can see them.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const int pid = std::stoi(name);
        if (pid == self) continue;
        std::string command = read_all(entry.path() / "cmdline");
        // Arguments in cmdline are separated by NUL bytes; turning them into spaces lets a needle
        // span arguments, e.g. "run-driver --flag".
        for (char& c : command)
            if (c == '\0') c = ' ';
        if (command.find(needle) == std::string::npos || is_zombie(entry.path())) continue;
        found.push_back(pid);
    }
    return found;
}

std::vector<int> child_processes_with_command_line(const std::string& needle) {
    std::vector<int> children;
    const int self = static_cast<int>(::getpid());
    for (const int pid : processes_with_command_line(needle)) {
        const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // After ") " come the state and then the parent's pid.
        int parent = 0;
        // %*c skips the one-letter state; only a parsed parent equal to this pid keeps the
        // process.
        if (std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent) == 1 && parent == self) children.push_back(pid);
    }
    return children;
}

namespace {

int parent_of(const std::string& stat) {
    const auto close = stat.rfind(')');
    int parent = 0;
    // Yields -1 when stat is empty or malformed.
    if (close == std::string::npos || std::sscanf(stat.c_str() + close + 2, "%*c %d", &parent) != 1) return -1;
    return parent;
}

}  // namespace

std::vector<int> descendant_processes(int ancestor) {
    std::vector<std::pair<int, int>> parents;  // (pid, parent)
    std::error_code ec;
    // All (pid, parent) pairs are collected first, so the walk below works on one snapshot rather
    // than rereading /proc per level.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || is_zombie(entry.path())) continue;
        parents.emplace_back(std::stoi(name), parent_of(read_all(entry.path() / "stat")));
    }
    std::vector<int> found;
    // Depth-first over a stack; the ancestor itself is never added to the result, only the
    // processes found below it.
    std::vector<int> pending{ancestor};
    while (!pending.empty()) {
        const int parent = pending.back();
        pending.pop_back();
        for (const auto& [pid, its_parent] : parents)
            if (its_parent == parent) {
                found.push_back(pid);
                pending.push_back(pid);
            }
    }
    return found;
}

std::vector<int> still_running(const std::vector<int>& pids) {
    std::vector<int> alive;
    for (const int pid : pids) {
        const std::filesystem::path dir = "/proc/" + std::to_string(pid);
        std::error_code ec;
        // An error from exists() counts as the process being gone.
        if (std::filesystem::exists(dir, ec) && !is_zombie(dir)) alive.push_back(pid);
    }
    return alive;
}

bool wait_until_no_process(const std::string& needle, std::chrono::milliseconds timeout) {
    const auto give_up = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The check comes before the deadline test, so a zero timeout still looks once.
        if (processes_with_command_line(needle).empty()) return true;
        if (std::chrono::steady_clock::now() >= give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace test_support
