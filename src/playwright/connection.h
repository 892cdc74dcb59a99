#pragma once
// One connection to the driver: request ids, answers, deadlines, the registry of the objects
// the driver created (`__create__`, `__adopt__`, `__dispose__`), and the routing of every other
// event to the object it names. What an event means is the object's business: each object
// gets its own handler when it is created (see object_state.h), and anyone may listen to an
// object's events for a while through a subscription. The connection is used from one thread:
// a call sends its request and then handles every incoming message (events included) until
// its answer arrives, so events are always pumped while a call waits.
//
// A call on an object whose page, context or browser closes while it waits fails at once with
// TargetClosedError: the driver may never answer it (a browser killed in the middle of an
// expect leaves the driver waiting for a document that cannot come). A call on the very object
// being disposed still waits for its answer, since closing an object disposes it.
//
// Every call has a deadline of the client's own: its `timeout` parameter plus a margin for the
// driver's reply, or a bounded default for calls that carry none. A driver that misses it does
// not respond (stopped, stalled, or talking nonsense): the call fails with TimeoutError, the
// driver is killed, and every later call fails at once.

#include "playwright/transport.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace playwright::detail {

class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An object's own handling of the events the driver sends to it.
class EventHandler {
public:
    virtual ~EventHandler() = default;
    virtual void handle_event(const QString& method, const QJsonObject& params) = 0;
};

// Makes the handler of a newly created object from its type and initializer; null for the
// types the client keeps nothing of.
using HandlerFactory = std::function<std::unique_ptr<EventHandler>(const QString& type, const QJsonObject& initializer)>;

// Whether the registry keeps objects of a type; one it does not keep is known by its guid
// alone: calls reach it, but nothing it creates and none of its events are kept.
using TypeFilter = std::function<bool(const QString& type)>;

using EventListener = std::function<void(const QJsonObject& params)>;

struct RemoteObject {
    QString type;
    QString parent;
    QSet<QString> children;
    std::shared_ptr<EventHandler> handler;
    struct Listener {
        std::uint64_t id;
        QString method;
        EventListener listener;
    };
    std::vector<Listener> listeners;
};

struct CallDeadlines {
    // Added to a call's own time-out: the driver answers soon after that fires, but a loaded
    // machine may delay it, and a false alarm would end the whole session.
    std::chrono::milliseconds margin{30000};
    // For the calls that carry no time-out (none of them waits on the page).
    std::chrono::milliseconds without_timeout{60000};
    // For the start's `initialize`: a driver that does not finish its handshake in this time
    // (it answers in well under a second) is broken.
    std::chrono::milliseconds handshake{30000};
};

// A time-out in milliseconds as a duration: none for 0, which means "no time-out" to the
// driver as to the official clients; a negative one is 0 ms, and very long ones are cut so
// that a deadline's arithmetic cannot overflow.
std::optional<Clock::duration> timeout_duration(double ms);

class Connection;

// Listens to one object's events of one kind while it lives; must not outlive its connection.
class EventSubscription {
public:
    EventSubscription() = default;
    ~EventSubscription() { reset(); }
    EventSubscription(EventSubscription&& other) noexcept { *this = std::move(other); }
    EventSubscription& operator=(EventSubscription&& other) noexcept;
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;
    void reset() noexcept;

private:
    friend class Connection;
    Connection* connection_ = nullptr;
    QString guid_;
    std::uint64_t id_ = 0;
};

class Connection {
public:
    // Without a filter every object is kept.
    explicit Connection(std::unique_ptr<Transport> transport, HandlerFactory make_handler = {}, TypeFilter keeps = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends `initialize` and returns the guid of the Playwright object.
    QString initialize();

    // Sends a request (with `metadata: {}`) and returns its result object (empty when the
    // answer had none). Throws the driver's error; TimeoutError when the driver misses the
    // call's deadline; TargetClosedError when the connection is gone or goes while waiting.
    QJsonObject call(const QString& guid, const QString& method, const QJsonObject& params = {});

    // Handles incoming messages until `done` answers true (checked first) or the deadline
    // passes; false on the deadline. `done` that only an answer can satisfy may say so, to be
    // woken once for it rather than for every event. Throws TargetClosedError when the
    // connection is gone.
    bool pump_until(const std::function<bool()>& done, std::optional<Clock::time_point> deadline,
                    Transport::Awaiting awaiting = Transport::Awaiting::message);

    // Handles one incoming message. Throws ProtocolError for an answer whose id is not a
    // number (and, for a body, one that is not a JSON object); messages naming unknown objects
    // or ids are ignored.
    void dispatch(const QJsonObject& message);
    void dispatch(const QByteArray& body);

    const RemoteObject* find(const QString& guid) const;
    // The handler of the object, when it has one of that kind.
    template <class Handler>
    Handler* handler_of(const QString& guid) const {
        const RemoteObject* object = find(guid);
        return object ? dynamic_cast<Handler*>(object->handler.get()) : nullptr;
    }
    // `listener` hears the object's `method` events until the subscription goes (or the
    // object does).
    [[nodiscard]] EventSubscription subscribe(const QString& guid, const QString& method, EventListener listener);
    int listener_count(const QString& guid, const QString& method) const;

    qsizetype object_count() const { return objects_.size(); }
    qsizetype pending_answers() const { return answers_.size(); }

    void set_call_deadlines(const CallDeadlines& deadlines) { deadlines_ = deadlines; }
    // How long a call with these parameters may wait for its answer (none for a time-out of 0).
    std::optional<Clock::duration> answer_time(const QJsonObject& params) const;

    // Closes the transport (the driver ends, within its grace); later calls fail at once.
    void close();
    // The same without the grace: for a scope whose start failed, with nothing to close yet.
    void kill();
    bool is_closed() const { return !closed_reason_.isEmpty(); }
    QString closed_reason() const { return closed_reason_; }

private:
    struct Answer {
        QJsonObject result;
        bool failed = false;
        QString error_name;
        QString error_message;
        QStringList log;
    };
    friend class EventSubscription;

    QJsonObject call_within(const QString& guid, const QString& method, const QJsonObject& params,
                            std::optional<Clock::duration> allowed);

    // Later calls fail at once, with `reason`.
    void fail(const QString& reason);
    // The same for a connection that broke (the transport closed by itself, the stream is
    // broken, or the driver does not respond): the driver is killed at once.
    void break_off(const QString& reason);
    [[noreturn]] void throw_closed() const;
    void handle_event(const QString& guid, const QString& method, const QJsonObject& params);
    void create(const QString& parent, const QJsonObject& params);
    void adopt(const QString& parent, const QString& child);
    void dispose(const QString& guid);
    void unsubscribe(const QString& guid, std::uint64_t id);

    std::unique_ptr<Transport> transport_;
    HandlerFactory make_handler_;
    TypeFilter keeps_;
    CallDeadlines deadlines_;
    int last_id_ = 0;
    std::uint64_t last_listener_id_ = 0;
    QHash<int, Answer> answers_;
    // The calls waiting for their answer, with the object each was sent to.
    QHash<int, QString> waiting_;
    QHash<QString, RemoteObject> objects_;
    QString closed_reason_;
};

}  // namespace playwright::detail
