// The driver process's parts common to both platforms: the queue between the reader thread
// and the caller, and the order of closing. The platform's parts are in
// driver_process_posix.cpp and driver_process_win.cpp.

#include "playwright/driver_process.h"

#include "playwright/errors.h"

namespace playwright::detail {

DriverProcess::DriverProcess(const DriverCommand& command) : exit_grace_(command.exit_grace) { spawn(command); }

DriverProcess::~DriverProcess() { close(); }

namespace {

// Past this many queued messages a caller waiting for an answer is woken all the same, so that
// a long wait on a busy page does not pile up its events.
constexpr std::size_t kMostQueuedEvents = 256;

// What wakes a caller waiting for an answer: an answer, or an object's disposal, which can
// settle a call on what the object held (see Connection).
bool wakes_caller(const QJsonObject& message) {
    return message.contains(QLatin1String("id")) || message.value(QLatin1String("method")) == QLatin1String("__dispose__");
}

}  // namespace

// Called with the lock held.
bool DriverProcess::caller_may_go_on() const {
    if (closed_) return true;
    if (caller_awaits_answer_) return wakeups_in_inbox_ > 0 || inbox_.size() >= kMostQueuedEvents;
    return !inbox_.empty();
}

Transport::Status DriverProcess::receive(QJsonObject& message, std::optional<Clock::time_point> deadline,
                                         Awaiting awaiting) {
    std::unique_lock lock(mutex_);
    if (inbox_.empty()) {
        caller_awaits_answer_ = awaiting == Awaiting::answer;
        const auto ready = [this] { return caller_may_go_on(); };
        if (deadline) {
            ready_.wait_until(lock, *deadline, ready);
        } else {
            ready_.wait(lock, ready);
        }
        caller_awaits_answer_ = false;
        // At the deadline the events that came are still handed out.
        if (inbox_.empty()) return closed_ ? Status::closed : Status::timeout;
    }
    message = std::move(inbox_.front());
    inbox_.pop_front();
    if (wakes_caller(message)) --wakeups_in_inbox_;
    return Status::message;
}

bool DriverProcess::send(const QByteArray& body, std::optional<Clock::time_point> deadline) {
    const QByteArray frame = encode_frame(body);
    std::lock_guard write_lock(write_mutex_);
    {
        std::lock_guard lock(mutex_);
        if (closed_) throw TargetClosedError(closed_reason_);
    }
    return write_frame(frame, deadline);
}

void DriverProcess::write_failed(const QString& why) {
    mark_closed(QStringLiteral("Playwright connection closed: writing to the driver failed: ") + why);
    throw TargetClosedError(closed_reason());
}

// The last step of spawn(): a reader that cannot start takes the driver down again.
void DriverProcess::start_reader() {
    try {
        reader_ = std::thread([this] { read_loop(); });
    } catch (...) {
        shut_down(std::chrono::milliseconds::zero());
        throw;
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
}

bool DriverProcess::deliver(const char* data, std::size_t size, QString& reason) {
    try {
        decoder_.feed(data, size);
    } catch (const FrameError& e) {
        reason = QStringLiteral("Playwright connection broken: the driver sent a broken frame (%1)").arg(QString::fromUtf8(e.what()));
        return false;
    }
    bool wake = false;
    bool broken = false;
    {
        std::lock_guard lock(mutex_);
        while (auto body = decoder_.next()) {
            std::optional<QJsonObject> message = parse_message(*body);
            if (!message) {
                broken = true;
                break;
            }
            if (wakes_caller(*message)) ++wakeups_in_inbox_;
            inbox_.push_back(std::move(*message));
        }
        wake = caller_may_go_on();
    }
    if (wake) ready_.notify_one();
    if (broken) reason = QStringLiteral("Playwright connection broken: the driver sent a message that is not a JSON object");
    return !broken;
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
