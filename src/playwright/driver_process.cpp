#include "playwright/driver_process.h"

#include "playwright/errors.h"

#include <algorithm>

#include <QList>

#ifndef _WIN32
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
#endif

namespace playwright::detail {

DriverProcess::~DriverProcess() { close(); }

Transport::Status DriverProcess::receive(QByteArray& body, std::optional<Clock::time_point> deadline) {
    // Most answers come within a few milliseconds: watching for them briefly (yielding the
    // processor meanwhile) spares the wake-up of a sleeping thread on every call.
    const auto spin_end = std::min(Clock::now() + kSpinBeforeSleeping, deadline.value_or(Clock::time_point::max()));
    while (!pending_.load(std::memory_order_acquire) && Clock::now() < spin_end) std::this_thread::yield();
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return !inbox_.empty() || closed_; };
    if (deadline) {
        if (!ready_.wait_until(lock, *deadline, ready)) return Status::timeout;
    } else {
        ready_.wait(lock, ready);
    }
    if (!inbox_.empty()) {
        body = std::move(inbox_.front());
        inbox_.pop_front();
        pending_.store(!inbox_.empty() || closed_, std::memory_order_release);
        return Status::message;
    }
    return Status::closed;
}

QString DriverProcess::closed_reason() const {
    std::lock_guard lock(mutex_);
    return closed_reason_;
}

void DriverProcess::mark_closed(const QString& reason) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
        closed_reason_ = reason;
        pending_.store(true, std::memory_order_release);
    }
    ready_.notify_all();
}

bool DriverProcess::deliver(FrameDecoder& decoder, const char* data, std::size_t size, QString& reason) {
    try {
        decoder.feed(data, size);
    } catch (const FrameError& e) {
        reason = QStringLiteral("the driver sent a broken frame (%1)").arg(QString::fromUtf8(e.what()));
        return false;
    }
    bool any = false;
    {
        std::lock_guard lock(mutex_);
        while (auto body = decoder.next()) {
            inbox_.push_back(std::move(*body));
            any = true;
        }
        if (any) pending_.store(true, std::memory_order_release);
    }
    if (any) ready_.notify_all();
    return true;
}

#ifndef _WIN32
namespace {

QString errno_text(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The driver's environment: ours (PLAYWRIGHT_BROWSERS_PATH included) with PW_LANG_NAME naming
// a language other than javascript, which makes page text with lone surrogates arrive as
// U+FFFD instead of escapes the JSON parser cannot take.
std::vector<std::string> driver_environment() {
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, "PW_LANG_NAME=", 13) == 0) continue;
        env.emplace_back(*entry);
    }
    env.emplace_back("PW_LANG_NAME=python");
    return env;
}

}  // namespace

DriverProcess::DriverProcess(const DriverCommand& command) {
    int in_pair[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    int wake_pipe[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0 ||
        ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(wake_pipe, O_CLOEXEC) != 0) {
        const int error = errno;
        for (int fd : {in_pair[0], in_pair[1], out_pipe[0], out_pipe[1], wake_pipe[0], wake_pipe[1]})
            if (fd >= 0) ::close(fd);
        throw Error(QStringLiteral("Cannot create the pipes for the Playwright driver: ") + errno_text(error));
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
    std::vector<std::string> env = driver_environment();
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
    ::close(in_pair[1]);
    ::close(out_pipe[1]);
    if (rc != 0) {
        ::close(in_pair[0]);
        ::close(out_pipe[0]);
        ::close(wake_pipe[0]);
        ::close(wake_pipe[1]);
        pid_ = -1;
        throw Error(QStringLiteral("Cannot start the Playwright driver (%1 %2 run-driver): %3")
                        .arg(QString::fromStdString(node), QString::fromStdString(cli), errno_text(rc)));
    }
    to_driver_ = in_pair[0];
    from_driver_ = out_pipe[0];
    wake_read_ = wake_pipe[0];
    wake_write_ = wake_pipe[1];
    reader_ = std::thread([this] { read_loop(); });
}

void DriverProcess::send(const QByteArray& body) {
    const QByteArray frame = encode_frame(body);
    std::lock_guard write_lock(write_mutex_);
    {
        std::lock_guard lock(mutex_);
        if (closed_ || to_driver_ < 0) throw TargetClosedError(closed_reason_);
    }
    const char* data = frame.constData();
    qsizetype left = frame.size();
    while (left > 0) {
        const ssize_t n = ::send(to_driver_, data, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            const QString reason = QStringLiteral("Playwright connection closed: writing to the driver failed: ") +
                                   errno_text(errno);
            mark_closed(reason);
            throw TargetClosedError(closed_reason());
        }
        data += n;
        left -= n;
    }
}

// Whether and how the driver ended, without reaping it (close() is the one reaper).
QString DriverProcess::describe_exit() {
    siginfo_t info{};
    for (int attempt = 0; attempt < 50; ++attempt) {
        info.si_pid = 0;
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) break;
        if (info.si_pid == pid_) {
            if (info.si_code == CLD_EXITED) return QStringLiteral("the driver exited with status %1").arg(info.si_status);
            return QStringLiteral("the driver was killed by signal %1").arg(info.si_status);
        }
        ::usleep(5000);
    }
    return QStringLiteral("the driver closed its output");
}

void DriverProcess::read_loop() {
    FrameDecoder decoder;
    std::vector<char> buffer(1 << 16);
    QString reason;
    for (;;) {
        pollfd fds[2] = {{from_driver_, POLLIN, 0}, {wake_read_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            reason = QStringLiteral("reading from the driver failed: ") + errno_text(errno);
            break;
        }
        if (fds[1].revents != 0) {
            reason = QStringLiteral("the connection was closed");
            break;
        }
        if (fds[0].revents == 0) continue;
        const ssize_t n = ::read(from_driver_, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            reason = QStringLiteral("reading from the driver failed: ") + errno_text(errno);
            break;
        }
        if (n == 0) {
            reason = describe_exit();
            break;
        }
        if (!deliver(decoder, buffer.data(), static_cast<std::size_t>(n), reason)) break;
    }
    mark_closed(QStringLiteral("Playwright connection closed: ") + reason);
}

void DriverProcess::close() {
    std::call_once(close_once_, [this] {
        if (pid_ <= 0) return;
        // EOF on its stdin makes the driver close its browsers and exit.
        ::shutdown(to_driver_, SHUT_WR);
        const auto give_up = Clock::now() + kExitGrace;
        bool exited = false;
        while (Clock::now() < give_up) {
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
                exited = true;  // nothing left to wait for
                break;
            }
            if (info.si_pid == pid_) {
                exited = true;
                break;
            }
            ::usleep(2000);
        }
        (void)exited;
        // Whatever is still in the driver's group (the driver itself after the grace time,
        // or anything it left) goes now; the unreaped leader keeps the group id ours.
        ::kill(-pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }

        mark_closed(QStringLiteral("Playwright connection closed"));
        const char wake = 1;
        while (::write(wake_write_, &wake, 1) < 0 && errno == EINTR) {
        }
        if (reader_.joinable()) reader_.join();
        std::lock_guard write_lock(write_mutex_);
        close_fd(to_driver_);
        close_fd(from_driver_);
        close_fd(wake_read_);
        close_fd(wake_write_);
    });
}

#endif  // !_WIN32

}  // namespace playwright::detail
