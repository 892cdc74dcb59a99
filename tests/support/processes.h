#pragma once
// Looks at the processes of this machine (Linux /proc), so tests can check that nothing they
// started is left running.

#include <chrono>
#include <string>
#include <vector>

namespace test_support {

// Live (not zombie) processes whose command line contains `needle`, this process excluded.
std::vector<int> processes_with_command_line(const std::string& needle);

// Those of them that are children of this process.
std::vector<int> child_processes_with_command_line(const std::string& needle);

// Live processes that descend from `ancestor` now (children, their children, ...).
std::vector<int> descendant_processes(int ancestor);

// Those of `pids` still alive (not zombie).
std::vector<int> still_running(const std::vector<int>& pids);

// Waits until no such process is left; true when none is, false after `timeout`.
bool wait_until_no_process(const std::string& needle, std::chrono::milliseconds timeout);

}  // namespace test_support
