#pragma once
// The driver as a child process: `node <cli.js> run-driver`, frames on its stdin and stdout,
// its stderr left on ours. A reader thread drains stdout whenever the caller is busy
// elsewhere, so the driver never blocks on a full pipe. While the caller waits for a message
// it reads the pipe itself (POSIX), so an answer wakes one thread rather than the reader and
// then the caller; on a busy machine each wake-up waits for a free processor. On Windows the
// caller waits on the reader's queue. Nobody spins while waiting: that measured far slower on
// a loaded machine, as it takes the processor from the driver and the browser.
// The driver runs in a process group of its own (on Windows: a job object, and without a
// console window), so that closing can kill whatever it left behind.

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
#include <vector>

namespace playwright::detail {

struct DriverCommand {
    std::filesystem::path node;  // a bare name is looked up on PATH
    std::filesystem::path cli;
};

class DriverProcess final : public Transport {
public:
    // How long close() lets the driver end by itself once its stdin is closed (it closes
    // the browsers it launched first).
    static constexpr std::chrono::milliseconds kExitGrace{10000};

    // Starts the driver; throws playwright::Error when it cannot be started.
    explicit DriverProcess(const DriverCommand& command);
    ~DriverProcess() override;
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    void send(const QByteArray& body) override;
    Status receive(QByteArray& body, std::optional<Clock::time_point> deadline) override;
    QString closed_reason() const override;
    void close() override;

private:
    void read_loop();
    // Hands bytes read from the driver to the decoder and whole messages to the inbox; false
    // (with the reason) when the stream is broken.
    bool deliver(FrameDecoder& decoder, const char* data, std::size_t size, QString& reason);
#ifndef _WIN32
    enum class ReadResult { delivered, nothing, ended };
    // One non-blocking read into the decoder, by whichever thread holds the reading turn.
    ReadResult read_available(QString& reason);
    // receive() reading the pipe itself; called with the lock held and the reader off the pipe.
    Status read_while_waiting(std::unique_lock<std::mutex>& lock, std::optional<Clock::time_point> deadline);
#endif
    void mark_closed(const QString& reason);
    QString describe_exit();

#ifdef _WIN32
    void* process_ = nullptr;  // HANDLEs
    void* job_ = nullptr;
    void* to_driver_ = nullptr;
    void* from_driver_ = nullptr;
#else
    pid_t pid_ = -1;
    int to_driver_ = -1;    // our end of the driver's stdin (a socket: no SIGPIPE on write)
    int from_driver_ = -1;  // read end of the driver's stdout
    int wake_read_ = -1;    // wakes the reader when closing
    int wake_write_ = -1;
    // Reading turns, under mutex_: the reader thread stays off the pipe while the caller
    // reads, and the caller waits while the reader is in the middle of a read.
    FrameDecoder decoder_;
    std::vector<char> read_buffer_ = std::vector<char>(1 << 16);
    bool caller_reading_ = false;
    bool reader_busy_ = false;
    std::condition_variable reader_turn_;
#endif

    std::mutex write_mutex_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<QByteArray> inbox_;
    bool closed_ = false;
    QString closed_reason_;
    std::thread reader_;
    std::once_flag close_once_;
};

}  // namespace playwright::detail
