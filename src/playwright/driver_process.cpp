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
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!inbox_.empty()) {
            body = std::move(inbox_.front());
            inbox_.pop_front();
            return Status::message;
        }
        if (closed_) return Status::closed;
#ifndef _WIN32
        if (!reader_busy_) {
            const Status status = read_while_waiting(lock, deadline);
            if (status == Status::timeout) return status;
            continue;
        }
#endif
        // The reader has the pipe (or, on Windows, always has it): wait for what it delivers.
        const auto ready = [this] {
#ifndef _WIN32
            if (!reader_busy_) return true;
#endif
            return !inbox_.empty() || closed_;
        };
        if (deadline) {
            if (!ready_.wait_until(lock, *deadline, ready)) return Status::timeout;
        } else {
            ready_.wait(lock, ready);
        }
    }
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
    }
    ready_.notify_all();
#ifndef _WIN32
    reader_turn_.notify_all();
#endif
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
    // Both the reader and a waiting caller may be woken for the same bytes; the one that does
    // not get them must find the pipe empty, not block on it.
    ::fcntl(from_driver_, F_SETFL, ::fcntl(from_driver_, F_GETFL) | O_NONBLOCK);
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

DriverProcess::ReadResult DriverProcess::read_available(QString& reason) {
    const ssize_t n = ::read(from_driver_, read_buffer_.data(), read_buffer_.size());
    if (n < 0) {
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) return ReadResult::nothing;
        reason = QStringLiteral("reading from the driver failed: ") + errno_text(errno);
        return ReadResult::ended;
    }
    if (n == 0) {
        reason = describe_exit();
        return ReadResult::ended;
    }
    if (!deliver(decoder_, read_buffer_.data(), static_cast<std::size_t>(n), reason)) return ReadResult::ended;
    return ReadResult::delivered;
}

Transport::Status DriverProcess::read_while_waiting(std::unique_lock<std::mutex>& lock,
                                                    std::optional<Clock::time_point> deadline) {
    caller_reading_ = true;
    lock.unlock();
    QString reason;
    bool ended = false;
    bool got_message = false;
    Status status = Status::message;
    while (!got_message && !ended) {
        timespec wait{};
        timespec* wait_for = nullptr;
        if (deadline) {
            const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            wait.tv_sec = static_cast<time_t>(seconds.count());
            wait.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count());
            wait_for = &wait;
        }
        pollfd fd{from_driver_, POLLIN, 0};
        const int ready = ::ppoll(&fd, 1, wait_for, nullptr);
        if (ready > 0) {
            const ReadResult result = read_available(reason);
            ended = result == ReadResult::ended;
            if (result == ReadResult::delivered) {
                std::lock_guard inbox_lock(mutex_);
                got_message = !inbox_.empty();  // else only part of a frame came
            }
        } else if (ready == 0) {
            status = Status::timeout;
            break;
        } else if (errno != EINTR) {
            reason = QStringLiteral("reading from the driver failed: ") + errno_text(errno);
            ended = true;
        }
    }
    if (ended) mark_closed(QStringLiteral("Playwright connection closed: ") + reason);
    lock.lock();
    caller_reading_ = false;
    reader_turn_.notify_one();
    return status;
}

void DriverProcess::read_loop() {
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
        {
            std::unique_lock lock(mutex_);
            // A waiting caller reads for itself; the bytes are its answer more often than not.
            reader_turn_.wait(lock, [this] { return !caller_reading_ || closed_; });
            if (closed_) return;
            reader_busy_ = true;
        }
        const ReadResult result = read_available(reason);
        {
            std::lock_guard lock(mutex_);
            reader_busy_ = false;
        }
        ready_.notify_all();
        if (result == ReadResult::ended) break;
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
