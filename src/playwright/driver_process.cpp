// The driver process's parts common to both platforms: who reads the pipe when, the queue
// between the reader thread and the caller, and the order of closing. The platform's parts are
// in driver_process_posix.cpp and driver_process_win.cpp.

#include "playwright/driver_process.h"

#include "playwright/driver_error.h"

namespace playwright::detail {
namespace {

// How long the pipe stays with a caller that has left it before the reader thread takes it
// over: long enough that a caller making call after call keeps it (the reader then wakes once
// in this time, not once per call), short enough that a driver writing while nobody waits does
// not stall for long.
constexpr std::chrono::milliseconds kReaderTakesOver{5};

}  // namespace

DriverProcess::DriverProcess(const DriverCommand& command) : exit_grace_(command.exit_grace) { spawn(command); }

DriverProcess::~DriverProcess() { close(); }

DriverProcess::Status DriverProcess::receive(std::string& body, std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!inbox_.empty()) {
            body = std::move(inbox_.front());
            inbox_.pop_front();
            return Status::message;
        }
        if (closed_) return Status::closed;
        if (deadline && Clock::now() >= *deadline) return Status::timeout;
        if (owner_ == Owner::reader) {
            // It hands the pipe back after the read it may be in the middle of.
            caller_wants_pipe_ = true;
            kick_reader();
            const auto handed_back = [this] { return owner_ == Owner::nobody || closed_; };
            if (deadline) {
                turn_.wait_until(lock, *deadline, handed_back);
            } else {
                turn_.wait(lock, handed_back);
            }
            caller_wants_pipe_ = false;
            continue;  // what the reader queued comes first
        }
        read_turn(lock, Owner::caller, deadline);
    }
}

void DriverProcess::read_turn(std::unique_lock<std::mutex>& lock, Owner owner, std::optional<Clock::time_point> deadline) {
    owner_ = owner;
    lock.unlock();
    std::string reason;
    bool ended = false;
    std::deque<std::string> bodies;
    for (;;) {
        const Wait waited = wait_readable(deadline, owner == Owner::reader);
        if (waited != Wait::readable) break;
        if (!read_available(reason)) {
            ended = true;
            break;
        }
        if (!decoder_.has_next()) continue;  // part of a frame
        if (owner == Owner::caller) break;
        // The reader queues what came and goes on until a caller wants the pipe.
        std::lock_guard queue(mutex_);
        while (auto next = decoder_.next()) inbox_.push_back(std::move(*next));
        if (caller_wants_pipe_ || stopping_) break;
    }
    while (auto next = decoder_.next()) bodies.push_back(std::move(*next));
    lock.lock();
    for (auto& next : bodies) inbox_.push_back(std::move(next));
    owner_ = Owner::nobody;
    if (owner == Owner::caller) caller_left_pipe_ = Clock::now();
    if (ended) mark_closed(reason);
    if (owner == Owner::reader) turn_.notify_all();
}

void DriverProcess::reader_loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopping_ || closed_) return;
        if (owner_ != Owner::nobody || caller_wants_pipe_) {
            // The caller does not tell when it leaves the pipe (that would wake this thread once
            // per call): look again a little later.
            turn_.wait_for(lock, kReaderTakesOver);
            continue;
        }
        const auto due = caller_left_pipe_ + kReaderTakesOver;
        if (Clock::now() < due) {
            turn_.wait_until(lock, due);
            continue;
        }
        read_turn(lock, Owner::reader, std::nullopt);
    }
}

bool DriverProcess::send(std::string_view body, std::optional<Clock::time_point> deadline) {
    const std::string frame = encode_frame(body);
    std::lock_guard write_lock(write_mutex_);
    {
        std::lock_guard lock(mutex_);
        if (closed_) throw DriverClosedError(closed_reason_);
    }
    return write_frame(frame, deadline);
}

void DriverProcess::write_failed(const std::string& why) {
    {
        std::lock_guard lock(mutex_);
        mark_closed("Playwright connection closed: writing to the driver failed: " + why);
    }
    throw DriverClosedError(closed_reason());
}

// The last step of spawn(): a reader that cannot start takes the driver down again.
void DriverProcess::start_reader() {
    try {
        reader_ = std::thread([this] { reader_loop(); });
    } catch (...) {
        shut_down(std::chrono::milliseconds::zero());
        throw;
    }
}

void DriverProcess::stop_reader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (owner_ == Owner::reader) kick_reader();
    }
    turn_.notify_all();
    if (reader_.joinable()) reader_.join();
}

std::string DriverProcess::closed_reason() const {
    std::lock_guard lock(mutex_);
    return closed_reason_;
}

void DriverProcess::break_off(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        mark_closed(reason);
    }
    turn_.notify_all();
}

void DriverProcess::mark_closed(const std::string& reason) {
    if (closed_) return;
    closed_ = true;
    closed_reason_ = reason.empty() ? "Playwright connection closed" : reason;
}

void DriverProcess::close() { end(exit_grace_); }

void DriverProcess::kill() { end(std::chrono::milliseconds::zero()); }

void DriverProcess::end(std::chrono::milliseconds grace) {
    std::call_once(close_once_, [&] {
        // Only a driver whose pipe still works can still close its browsers by itself.
        bool working;
        {
            std::lock_guard lock(mutex_);
            working = !closed_;
        }
        shut_down(working ? grace : std::chrono::milliseconds::zero());
        break_off("Playwright connection closed");
        temp_.remove();
    });
}

}  // namespace playwright::detail
