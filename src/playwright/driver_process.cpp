// The driver process's parts common to both platforms: the queue between the reader thread
// and the caller, and the order of closing. The platform's parts are in
// driver_process_posix.cpp and driver_process_win.cpp.

#include "playwright/driver_process.h"

#include "playwright/errors.h"

namespace playwright::detail {

DriverProcess::DriverProcess(const DriverCommand& command) : exit_grace_(command.exit_grace) { spawn(command); }

DriverProcess::~DriverProcess() { close(); }

Transport::Status DriverProcess::receive(QByteArray& body, std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return !inbox_.empty() || closed_; };
    if (deadline) {
        if (!ready_.wait_until(lock, *deadline, ready)) return Status::timeout;
    } else {
        ready_.wait(lock, ready);
    }
    if (inbox_.empty()) return Status::closed;
    body = std::move(inbox_.front());
    inbox_.pop_front();
    return Status::message;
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
}

bool DriverProcess::deliver(const char* data, std::size_t size, QString& reason) {
    try {
        decoder_.feed(data, size);
    } catch (const FrameError& e) {
        reason = QStringLiteral("the driver sent a broken frame (%1)").arg(QString::fromUtf8(e.what()));
        return false;
    }
    bool any = false;
    {
        std::lock_guard lock(mutex_);
        while (auto body = decoder_.next()) {
            inbox_.push_back(std::move(*body));
            any = true;
        }
    }
    if (any) ready_.notify_one();
    return true;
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
        mark_closed(QStringLiteral("Playwright connection closed"));
        temp_.remove();
    });
}

}  // namespace playwright::detail
