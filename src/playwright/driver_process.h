#pragma once
// The driver as a child process: `node <cli.js> run-driver`, frames on its stdin and stdout,
// its stderr left on ours. One concurrency model on every platform, as the official Java
// client's pipe transport: a reader thread always drains the driver's stdout into a queue of
// parsed messages, so the driver never blocks on a full pipe, and a caller waits on that
// queue. A caller waiting for an answer is woken for the answer, not for each event before it:
// every wake-up of a thread waits for a free processor on a busy machine, and a navigation
// brings dozens of events. Nobody spins while waiting: that measured far slower on a loaded
// machine, as it takes the processor from the driver and the browser. Writes happen on the
// caller's thread and give up at the call's deadline, so a driver that stopped reading cannot
// hold the caller either.
// The driver runs in a process group of its own (on Windows: a job object, and without a
// console window), so that closing can kill whatever it left behind, and with a temporary
// folder of its own, removed once it is gone.

#include "playwright/driver_temp_folder.h"
#include "playwright/frame_codec.h"
#include "playwright/transport.h"

#ifndef _WIN32
#include <sys/types.h>
#endif

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

namespace playwright::detail {

struct DriverCommand {
    std::filesystem::path node;  // a bare name is looked up on PATH
    std::filesystem::path cli;
    // How long close() lets a driver in working order end by itself once its stdin is closed
    // (it closes the browsers it launched first).
    std::chrono::milliseconds exit_grace{10000};
};

class DriverProcess final : public Transport {
public:
    // Starts the driver; throws playwright::Error when it cannot be started.
    explicit DriverProcess(const DriverCommand& command);
    ~DriverProcess() override;
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    bool send(const QByteArray& body, std::optional<Clock::time_point> deadline) override;
    Status receive(QJsonObject& message, std::optional<Clock::time_point> deadline, Awaiting awaiting) override;
    QString closed_reason() const override;
    // Closes the driver's stdin and waits up to the exit grace, unless the pipe has closed or
    // broken already; then kills the driver's group, reaps the driver and removes its
    // temporary folder.
    void close() override;
    void kill() override;

    // The driver's TMPDIR (TEMP and TMP on Windows).
    const std::filesystem::path& temp_folder() const { return temp_.path(); }

private:
    // The platform's parts.
    void spawn(const DriverCommand& command);
    // Writes the whole frame to the driver's stdin, with the write lock held; false at the
    // deadline. Throws TargetClosedError (through write_failed) when the write fails.
    bool write_frame(const QByteArray& frame, std::optional<Clock::time_point> deadline);
    void read_loop();
    QString describe_exit();
    // Ends the driver (after `grace` when it is not zero), reaps it, stops the reader and
    // releases the handles.
    void shut_down(std::chrono::milliseconds grace);

    void start_reader();
    [[noreturn]] void write_failed(const QString& why);
    void end(std::chrono::milliseconds grace);
    // Hands bytes read from the driver to the decoder and whole messages to the inbox; false
    // (with the reason the transport closes for) when the stream is broken.
    bool deliver(const char* data, std::size_t size, QString& reason);
    bool caller_may_go_on() const;
    void mark_closed(const QString& reason);

    DriverTempFolder temp_;
    std::chrono::milliseconds exit_grace_;
#ifdef _WIN32
    void* process_ = nullptr;  // HANDLEs
    void* job_ = nullptr;
    void* to_driver_ = nullptr;  // overlapped, so that a write can give up at a deadline
    void* write_done_ = nullptr;
    void* from_driver_ = nullptr;
#else
    pid_t pid_ = -1;
    int to_driver_ = -1;    // our end of the driver's stdin (a socket: no SIGPIPE on write)
    int from_driver_ = -1;  // read end of the driver's stdout
    int wake_read_ = -1;    // wakes the reader when closing
    int wake_write_ = -1;
#endif

    FrameDecoder decoder_;  // the reader's alone
    std::mutex write_mutex_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<QJsonObject> inbox_;
    int wakeups_in_inbox_ = 0;  // answers and disposals
    bool caller_awaits_answer_ = false;
    bool closed_ = false;
    QString closed_reason_;
    std::thread reader_;
    std::once_flag close_once_;
};

}  // namespace playwright::detail
