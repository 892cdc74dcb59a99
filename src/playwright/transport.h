#pragma once
// The message pipe between the connection and the driver: whole JSON messages in, whole
// messages out. The driver process is one implementation; tests and the fuzzer feed a
// connection without a process.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

namespace playwright::detail {

using Clock = std::chrono::steady_clock;

class Transport {
public:
    enum class Status { message, timeout, closed };
    // What a waiting caller waits for. Waiting for an answer, it sleeps through the events
    // that come before it (they are handed out with the answer, in order), so that a call that
    // brings many events wakes it once rather than once each; an object's `__dispose__` wakes
    // it too, as that can settle the call.
    enum class Awaiting { message, answer };

    virtual ~Transport() = default;
    // Sends one message body; false when the deadline passed before all of it was written (the
    // peer stopped reading; what was written of it is lost for good). Throws TargetClosedError
    // once the transport has closed.
    virtual bool send(const QByteArray& body, std::optional<Clock::time_point> deadline) = 0;
    // Hands out the next message; with none there, waits until the deadline (none: until a
    // message arrives or the transport closes). Messages received before the close are still
    // handed out first.
    virtual Status receive(QJsonObject& message, std::optional<Clock::time_point> deadline, Awaiting awaiting) = 0;
    // Why the transport closed, for the errors of the calls that fail because of it. A stream
    // the peer broke (a bad frame, a message that is no JSON object) closes it too.
    virtual QString closed_reason() const = 0;
    // Ends the peer and releases everything; a peer still in working order gets a bounded
    // time to end by itself first. Safe to call more than once.
    virtual void close() = 0;
    // The same, without that time: for a peer that is broken, gone or does not respond.
    virtual void kill() = 0;
};

// A message body as the driver sends it: a JSON object; nullopt for anything else.
std::optional<QJsonObject> parse_message(const QByteArray& body);

}  // namespace playwright::detail
