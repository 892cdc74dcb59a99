#pragma once
// The byte pipe between the connection and the driver: whole JSON message bodies in, whole
// bodies out. The driver process is one implementation; tests and the fuzzer feed a
// connection without a process.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace playwright::detail {

using Clock = std::chrono::steady_clock;

class Transport {
public:
    enum class Status { message, timeout, closed };

    virtual ~Transport() = default;
    // Sends one body; false when the deadline passed before all of it was written (the peer
    // stopped reading; what was written of it is lost for good). Throws TargetClosedError once
    // the transport has closed.
    virtual bool send(const QByteArray& body, std::optional<Clock::time_point> deadline) = 0;
    // Waits for the next body until the deadline (none: until a body arrives or the transport
    // closes). Messages received before the close are still handed out first.
    virtual Status receive(QByteArray& body, std::optional<Clock::time_point> deadline) = 0;
    // Why the transport closed, for the errors of the calls that fail because of it.
    virtual QString closed_reason() const = 0;
    // Ends the peer and releases everything; a peer still in working order gets a bounded
    // time to end by itself first. Safe to call more than once.
    virtual void close() = 0;
    // The same, without that time: for a peer that is broken or does not respond.
    virtual void kill() = 0;
};

}  // namespace playwright::detail
