#pragma once
// The driver as a child process: `node <cli.js> run-driver`, frames on its stdin and stdout,
// its stderr left on ours. No Qt here: this layer builds for Windows as it is.
//
// One concurrency model on every platform. A caller waiting for a message reads the pipe
// itself, so an answer wakes one thread, the caller, as an in-process client would be woken;
// a reader thread that first woke and then woke the caller cost a thread wake-up per call,
// and on a busy machine each wake-up waits for a free processor. The reader thread takes the
// pipe only once no caller has waited on it for a short while (a caller busy elsewhere, or
// writing to a driver that does not read), and drains it into a queue then, so the driver
// cannot block on a full pipe for longer than that; a caller that comes back takes the pipe
// from it at once. Nobody spins while waiting: that takes the processor from the driver and
// the browser. Writes happen on the caller's thread and give up at the call's deadline, so a
// driver that stopped reading cannot hold the caller either.
//
// The driver runs in a process group of its own (on Windows: a job object, and without a
// console window), so that closing can kill whatever it left behind, the browsers included,
// and with a temporary folder of its own, removed once the driver and its browsers are gone.

#include "playwright/driver_temp_folder.h"
#include "playwright/frame_codec.h"

#ifndef _WIN32
#include "playwright/leftover_processes.h"

#include <sys/types.h>
#endif

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace playwright::detail {

using Clock = std::chrono::steady_clock;

struct DriverCommand {
    // Started by this very path: on Windows nothing is looked up (a bare name would be found in
    // the program's and the working folder before PATH); elsewhere a bare name is looked up on PATH.
    std::filesystem::path node;
    std::filesystem::path cli;
    // How long close() lets a driver in working order end by itself once its stdin is closed
    // (it closes the browsers it launched first).
    std::chrono::milliseconds exit_grace{10000};
};

class DriverProcess {
public:
    enum class Status { message, timeout, closed };

    // Starts the driver; throws DriverError when it cannot be started.
    explicit DriverProcess(const DriverCommand& command);
    ~DriverProcess();
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    // Sends one message body; false when the deadline passed before all of it was written (the
    // driver stopped reading; what was written of it is lost for good). Throws
    // DriverClosedError once the pipe has closed.
    bool send(std::string_view body, std::optional<Clock::time_point> deadline);
    // Hands out the next message body; with none there, waits until the deadline (none: until a
    // message arrives or the pipe closes). Messages received before the close are still handed
    // out first.
    Status receive(std::string& body, std::optional<Clock::time_point> deadline);
    // Why the pipe closed (UTF-8), for the errors of the calls that fail because of it; empty
    // while it works.
    std::string closed_reason() const;
    // Closes the pipe for a reason of the caller's (a message it cannot take): later receives
    // and sends fail with it. close() or kill() still ends the driver.
    void break_off(const std::string& reason);
    // Closes the driver's stdin and waits up to the exit grace, unless the pipe has closed or
    // broken already; then kills the driver with whatever it started, reaps it and removes
    // its temporary folder. Safe to call more than once.
    void close();
    // The same without the grace: for a driver that is broken, gone or does not respond.
    void kill();

    // Notes the process groups of what the driver has started by now (each browser runs in a
    // group of its own), so that closing ends them even once nothing in them descends from the
    // driver any more; call it while the driver lives, once a browser has started. On Windows
    // the job object holds them all already.
#ifdef _WIN32
    void note_started_groups() {}
#else
    void note_started_groups();
#endif

    // The driver's TMPDIR (TEMP and TMP on Windows).
    const std::filesystem::path& temp_folder() const { return temp_.path(); }

private:
    enum class Owner { nobody, reader, caller };  // of the pipe's read side
    enum class Wait { readable, timeout, kicked };

    // The platform's parts.
    void spawn(const DriverCommand& command);
    // Writes the whole frame to the driver's stdin, with the write lock held; false at the
    // deadline. Throws DriverClosedError (through write_failed) when the write fails.
    bool write_frame(const std::string& frame, std::optional<Clock::time_point> deadline);
    // Waits, as the read side's owner, until there is something to read (an end included), the
    // deadline passes, or (when `kickable`) kick_reader() is called.
    Wait wait_readable(std::optional<Clock::time_point> deadline, bool kickable);
    // Reads what is there into the decoder, as the read side's owner; false (with the reason)
    // when the pipe has ended.
    bool read_available(std::string& reason);
    void kick_reader();
    std::string describe_exit();
    // Ends the driver (after `grace` when it is not zero) and everything it started, reaps it,
    // stops the reader and releases the handles.
    void shut_down(std::chrono::milliseconds grace);

    void start_reader();
    void reader_loop();
    // Reads as the read side's owner until a whole message came, the deadline passed or (for
    // the reader) a caller wants the pipe; then hands the pipe back.
    void read_turn(std::unique_lock<std::mutex>& lock, Owner owner, std::optional<Clock::time_point> deadline);
    void stop_reader();
    [[noreturn]] void write_failed(const std::string& why);
    void end(std::chrono::milliseconds grace);
    // Under the lock.
    void mark_closed(const std::string& reason);

    DriverTempFolder temp_;
    std::chrono::milliseconds exit_grace_;
#ifdef _WIN32
    struct PendingRead;
    std::shared_ptr<PendingRead> read_;  // the one overlapped read of the driver's stdout (made where it is complete)
    void* process_ = nullptr;            // HANDLEs
    void* job_ = nullptr;
    void* to_driver_ = nullptr;  // overlapped, so that a write can give up at a deadline
    void* write_done_ = nullptr;
    void* kick_ = nullptr;
#else
    pid_t pid_ = -1;
    int to_driver_ = -1;    // our end of the driver's stdin (a socket: no SIGPIPE on write)
    int from_driver_ = -1;  // read end of the driver's stdout, non-blocking
    int kick_read_ = -1;    // wakes the reader
    int kick_write_ = -1;
    std::mutex groups_mutex_;
    std::vector<ProcessGroup> started_groups_;
#endif

    // The read side's owner's alone.
    FrameDecoder decoder_;
    std::vector<char> buffer_ = std::vector<char>(1 << 16);

    std::mutex write_mutex_;
    mutable std::mutex mutex_;
    std::condition_variable turn_;  // the read side was handed back, or the pipe closed
    std::deque<std::string> inbox_;
    Owner owner_ = Owner::nobody;
    bool caller_wants_pipe_ = false;
    Clock::time_point caller_left_pipe_ = Clock::now();
    bool stopping_ = false;
    bool closed_ = false;
    std::string closed_reason_;
    std::thread reader_;
    std::once_flag close_once_;
};

#ifdef _WIN32
// Makes the job object `job` end every process in it when its last handle closes, so that the
// driver and the browsers it started go with the program however the program ends. False, with
// the reason in GetLastError(), when the system refuses.
bool set_kill_on_close(void* job);
#endif

}  // namespace playwright::detail
