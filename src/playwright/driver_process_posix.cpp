// The POSIX part of the driver process: posix_spawn into a process group of its own, a socket
// for its stdin (a write to a driver that is gone fails instead of raising SIGPIPE), a
// non-blocking pipe for its stdout, and a second pipe that wakes the reader thread when a
// caller wants the pipe or the driver is closing.

#ifndef _WIN32

#include "playwright/driver_environment.h"
#include "playwright/driver_process.h"
#include "playwright/driver_error.h"
#include "playwright/leftover_processes.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace playwright::detail {
namespace {

std::string errno_text(int error) { return std::strerror(error); }

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::vector<std::string> driver_environment(const std::filesystem::path& temp_folder) {
    std::vector<std::string> inherited;
    for (char** entry = environ; entry && *entry; ++entry) inherited.emplace_back(*entry);
    return environment_with<char>(inherited, {"PW_LANG_NAME=python", "TMPDIR=" + temp_folder.native()}, false);
}

// What is left until the deadline, for ppoll (null: no deadline).
timespec* time_left(std::optional<Clock::time_point> deadline, timespec& left) {
    if (!deadline) return nullptr;
    const auto rest = std::max(Clock::duration::zero(), *deadline - Clock::now());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(rest);
    left.tv_sec = static_cast<time_t>(seconds.count());
    left.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(rest - seconds).count());
    return &left;
}

}  // namespace

void DriverProcess::spawn(const DriverCommand& command) {
    int in_pair[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int wake_pipe[2] = {-1, -1};
    const auto close_all = [&] {
        for (int* fd : {&in_pair[0], &in_pair[1], &out_pipe[0], &out_pipe[1], &wake_pipe[0], &wake_pipe[1]}) close_fd(*fd);
    };
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
        ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error = errno;
        close_all();
        throw DriverError("Cannot create the pipes for the Playwright driver: " + errno_text(error));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pair[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t no_mask;
    sigemptyset(&no_mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &no_mask);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const std::string node = command.node.string();
    const std::string cli = command.cli.string();
    std::vector<std::string> env = driver_environment(temp_.path());
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string arg0 = node, arg1 = cli, arg2 = "run-driver";
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};

    const bool on_path = node.find('/') == std::string::npos;
    const int rc = on_path ? ::posix_spawnp(&pid_, node.c_str(), &actions, &attr, argv, envp.data())
                           : ::posix_spawn(&pid_, node.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close_fd(in_pair[1]);
    close_fd(out_pipe[1]);
    if (rc != 0) {
        close_all();
        pid_ = -1;
        throw DriverError("Cannot start the Playwright driver (" + node + " " + cli + " run-driver): " + errno_text(rc));
    }
    to_driver_ = in_pair[0];
    from_driver_ = out_pipe[0];
    ::fcntl(from_driver_, F_SETFL, ::fcntl(from_driver_, F_GETFL) | O_NONBLOCK);
    kick_read_ = wake_pipe[0];
    kick_write_ = wake_pipe[1];
    start_reader();
}

bool DriverProcess::write_frame(const std::string& frame, std::optional<Clock::time_point> deadline) {
    if (to_driver_ < 0) write_failed("the pipe is closed");
    const char* data = frame.data();
    std::size_t left = frame.size();
    while (left > 0) {
        const ssize_t n = ::send(to_driver_, data, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            data += n;
            left -= static_cast<std::size_t>(n);
            continue;
        }
        int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // The driver is not reading: wait for room, but not beyond the deadline.
            pollfd fd{to_driver_, POLLOUT, 0};
            timespec wait{};
            const int ready = ::ppoll(&fd, 1, time_left(deadline, wait), nullptr);
            if (ready == 0) return false;
            if (ready > 0 || errno == EINTR) continue;
            error = errno;
        } else if (error == EINTR) {
            continue;
        }
        write_failed(errno_text(error));
    }
    return true;
}

// Whether and how the driver ended, without reaping it (shut_down() is the one reaper).
std::string DriverProcess::describe_exit() {
    siginfo_t info{};
    for (int attempt = 0; attempt < 50; ++attempt) {
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) break;
        if (info.si_pid == pid_) {
            if (info.si_code == CLD_EXITED) return "the driver exited with status " + std::to_string(info.si_status);
            return "the driver was killed by signal " + std::to_string(info.si_status);
        }
        ::usleep(5000);
    }
    return "the driver closed its output";
}

DriverProcess::Wait DriverProcess::wait_readable(std::optional<Clock::time_point> deadline, bool kickable) {
    for (;;) {
        pollfd fds[2] = {{from_driver_, POLLIN, 0}, {kick_read_, POLLIN, 0}};
        timespec wait{};
        const int ready = ::ppoll(fds, kickable ? 2 : 1, time_left(deadline, wait), nullptr);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return Wait::timeout;
        if (ready > 0 && kickable && fds[1].revents != 0) {
            char drained[64];
            while (::read(kick_read_, drained, sizeof drained) > 0) {
            }
            return Wait::kicked;
        }
        // An error of poll itself shows again in the read.
        return Wait::readable;
    }
}

bool DriverProcess::read_available(std::string& reason) {
    const ssize_t n = ::read(from_driver_, buffer_.data(), buffer_.size());
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return true;
        reason = "Playwright connection closed: reading from the driver failed: " + errno_text(errno);
        return false;
    }
    if (n == 0) {
        reason = "Playwright connection closed: " + describe_exit();
        return false;
    }
    try {
        decoder_.feed(buffer_.data(), static_cast<std::size_t>(n));
    } catch (const FrameError& e) {
        reason = std::string("Playwright connection broken: the driver sent a broken frame (") + e.what() + ")";
        return false;
    }
    return true;
}

void DriverProcess::kick_reader() {
    const char kick = 1;
    // A full pipe holds kicks enough.
    while (::write(kick_write_, &kick, 1) < 0 && errno == EINTR) {
    }
}

void DriverProcess::note_started_groups() {
    if (pid_ <= 0) return;
    std::vector<ProcessGroup> groups = groups_started_by(pid_);
    std::lock_guard lock(groups_mutex_);
    for (const ProcessGroup& group : groups)
        if (std::find(started_groups_.begin(), started_groups_.end(), group) == started_groups_.end())
            started_groups_.push_back(group);
}

void DriverProcess::shut_down(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return;
    // What the driver started, while it is still there to say: its browsers run in process
    // groups of their own and would outlive a kill of the driver's group. The groups noted
    // earlier cover a browser that died before its helpers, with the driver gone too.
    std::vector<ProcessGroup> noted;
    {
        std::lock_guard lock(groups_mutex_);
        noted = started_groups_;
    }
    LeftoverProcesses started(pid_, "TMPDIR=" + temp_.path().native(), std::move(noted));
    if (grace > std::chrono::milliseconds::zero()) {
        // EOF on its stdin makes the driver close its browsers and exit.
        ::shutdown(to_driver_, SHUT_WR);
        const auto exited = [this] {
            siginfo_t info{};
            return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == pid_;
        };
        const auto give_up = Clock::now() + grace;
        while (!exited() && Clock::now() < give_up) ::usleep(2000);
    }
    // Whatever is still in the driver's group (the driver itself after the grace time, or
    // anything it left) goes now; the unreaped leader keeps the group id ours. SIGKILL ends a
    // stopped driver too. Then the browsers, and whatever else carries the driver's
    // temporary folder (a browser whose driver died earlier no longer descends from it).
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    started.kill_all();
    stop_reader();
    started.wait_until_gone();
    std::lock_guard write_lock(write_mutex_);
    close_fd(to_driver_);
    close_fd(from_driver_);
    close_fd(kick_read_);
    close_fd(kick_write_);
    pid_ = -1;
}

}  // namespace playwright::detail

#endif  // !_WIN32
