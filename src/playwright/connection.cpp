/*
 * Carries calls to the driver and the events it sends back. Each call gets a fresh id, is sent
 * through the transport, and then pumps incoming messages until dispatch files an answer under
 * that id or the deadline passes. Dispatch separates answers, which carry an id, from events:
 * `__create__`, `__adopt__` and `__dispose__` grow, move or prune the object tree rooted at guid
 * "", and any other event goes to the named object's handler and listeners. waiting_ maps each
 * open call to its target, so that dispose can fail calls on the objects it removes. Once
 * closed_reason_ is set, every later call and pump throws TargetClosedError.
 */
#include "playwright/connection.h"

#include "playwright/errors.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <utility>

namespace playwright::detail {
namespace {

// A value that is not an array gives an empty list, and an item that is not a string gives an
// empty line.
QStringList string_list(const QJsonValue& value) {
    QStringList lines;
    for (const QJsonValue& line : value.toArray()) lines.append(line.toString());
    return lines;
}

}  // namespace

std::optional<Clock::duration> timeout_duration(double ms) {
    // A time-out of 0 means no deadline at all, not an immediate one.
    if (ms == 0) return std::nullopt;
    // A negative value becomes 0 ms, which makes the deadline now. The 1e12 ms cap keeps now()
    // plus the duration and the margin within the clock's range.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(std::clamp(ms, 0.0, 1e12)));
}

EventSubscription& EventSubscription::operator=(EventSubscription&& other) noexcept {
    if (this != &other) {
        // reset() first drops this subscription's own listener. The moved-from subscription is
        // left with a null connection, so its destructor unsubscribes nothing.
        reset();
        connection_ = std::exchange(other.connection_, nullptr);
        guid_ = std::move(other.guid_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void EventSubscription::reset() noexcept {
    // unsubscribe() does nothing once the object is gone, so a subscription that outlives its
    // object is harmless.
    if (connection_) connection_->unsubscribe(guid_, id_);
    connection_ = nullptr;
}

Connection::Connection(std::unique_ptr<Transport> transport, HandlerFactory make_handler, TypeFilter keeps)
    : transport_(std::move(transport)), make_handler_(std::move(make_handler)), keeps_(std::move(keeps)) {
    // The root object (guid "") parents everything the driver creates first.
    objects_.insert(QString(), RemoteObject{.type = QStringLiteral("Root")});
}

Connection::~Connection() { close(); }

QString Connection::initialize() {
    // initialize carries no timeout, so it gets the fixed handshake deadline instead of
    // answer_time().
    const QJsonObject result =
        call_within(QString(), QStringLiteral("initialize"),
                    QJsonObject{{QStringLiteral("sdkLanguage"), QStringLiteral("python")}}, deadlines_.handshake);
    const QString guid = result.value(QLatin1String("playwright")).toObject().value(QLatin1String("guid")).toString();
    // The Playwright object must already be registered by a `__create__` event pumped before the
    // answer (and kept by the filter); without it the session has nothing to work on, so the
    // driver is killed.
    if (guid.isEmpty() || !objects_.contains(guid)) {
        break_off(QStringLiteral("Playwright connection broken: the driver's initialize answer names no Playwright object"));
        throw_closed();
    }
    return guid;
}

std::optional<Clock::duration> Connection::answer_time(const QJsonObject& params) const {
    const QJsonValue timeout = params.value(QLatin1String("timeout"));
    // For example, a timeout of 5000 with the default margin allows 35000 ms, a timeout of 0
    // allows no deadline, and a missing timeout allows 60000 ms.
    if (!timeout.isDouble()) return deadlines_.without_timeout;
    const std::optional<Clock::duration> own = timeout_duration(timeout.toDouble());
    if (!own) return std::nullopt;
    return *own + deadlines_.margin;
}

QJsonObject Connection::call(const QString& guid, const QString& method, const QJsonObject& params) {
    return call_within(guid, method, params, answer_time(params));
}

QJsonObject Connection::call_within(const QString& guid, const QString& method, const QJsonObject& params,
                                    std::optional<Clock::duration> allowed) {
    if (is_closed()) throw_closed();
    // Ids start at 1 and only grow; dispatch() rejects any answer id of 0 or less, or above
    // last_id_.
    const int id = ++last_id_;
    const QJsonObject request{{QStringLiteral("id"), id},
                              {QStringLiteral("guid"), guid},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("params"), params},
                              {QStringLiteral("metadata"), QJsonObject()}};
    std::optional<Clock::time_point> deadline;
    if (allowed) deadline = Clock::now() + *allowed;
    // The call is registered before sending, so that dispatch() files its answer and dispose() can
    // see it while the pump runs.
    waiting_.insert(id, guid);
    bool answered = false;
    try {
        // A send that fails to finish before the deadline counts as unanswered. Awaiting::answer
        // lets the transport wake only for answers rather than for every event.
        answered = transport_->send(QJsonDocument(request).toJson(QJsonDocument::Compact), deadline) &&
                   pump_until([&] { return answers_.contains(id); }, deadline, Transport::Awaiting::answer);
    } catch (...) {
        // The bookkeeping is removed so that a late answer is dropped and answers_ does not grow.
        // A closing reason already recorded by the transport marks the connection broken and kills
        // the driver before the exception goes on.
        waiting_.remove(id);
        answers_.remove(id);
        if (!is_closed() && !transport_->closed_reason().isEmpty()) break_off(transport_->closed_reason());
        throw;
    }
    waiting_.remove(id);
    if (!answered) {
        const RemoteObject* object = find(guid);
        // For example, this reads "Page.goto" for a known object, and just the method name for the
        // root or an unknown guid.
        const QString what = object && !guid.isEmpty() ? object->type + QLatin1Char('.') + method : method;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(allowed.value_or(Clock::duration::zero()));
        break_off(QStringLiteral("Playwright connection closed: the driver did not answer %1 within %2ms and was stopped")
                      .arg(what)
                      .arg(ms.count()));
        throw TimeoutError(QStringLiteral("Timeout %1ms exceeded while waiting for the Playwright driver to answer %2: "
                                          "the driver does not respond and was stopped")
                               .arg(ms.count())
                               .arg(what));
    }
    // take() removes the answer, so pending_answers() counts only answers still to be collected.
    Answer answer = answers_.take(id);
    if (answer.failed) throw_driver_error(answer.error_name, answer.error_message, answer.log);
    return answer.result;
}

bool Connection::pump_until(const std::function<bool()>& done, std::optional<Clock::time_point> deadline,
                            Transport::Awaiting awaiting) {
    for (;;) {
        // done() is checked before the closed state, so an answer filed just before the connection
        // closed is still returned.
        if (done()) return true;
        if (is_closed()) throw_closed();
        // Checked here too, so that a driver sending events without end cannot hold a call.
        if (deadline && Clock::now() >= *deadline) return false;
        QJsonObject message;
        switch (transport_->receive(message, deadline, awaiting)) {
        case Transport::Status::timeout: return false;
        // No fall-through: break_off() records the transport's reason and kills it, then
        // throw_closed() never returns.
        case Transport::Status::closed: break_off(transport_->closed_reason()); throw_closed();
        // A ProtocolError means the stream can no longer be trusted, so the connection is broken
        // off rather than the message skipped.
        case Transport::Status::message: try { dispatch(message);
            } catch (const ProtocolError& e) {
                break_off(QStringLiteral("Playwright connection broken: ") + QString::fromUtf8(e.what()));
                throw_closed();
            }
            break;
        }
    }
}

void Connection::dispatch(const QByteArray& body) {
    const std::optional<QJsonObject> message = parse_message(body);
    if (!message) throw ProtocolError("the driver sent a message that is not a JSON object");
    dispatch(*message);
}

void Connection::dispatch(const QJsonObject& message) {
    const QJsonValue id_value = message.value(QLatin1String("id"));
    if (!id_value.isUndefined()) {
        if (!id_value.isDouble()) throw ProtocolError("the driver answered with an id that is not a number");
        // toInt(0) gives 0 for a value that is not a whole number or does not fit an int, and the
        // range check below then rejects it.
        const int id = id_value.toInt(0);
        if (id <= 0 || id > last_id_) throw ProtocolError("the driver answered with an id no call has sent");
        // The id is valid but no call waits for it, because its call already timed out or threw.
        if (!waiting_.contains(id)) return;  // a late answer to a call settled without it
        Answer answer;
        const QJsonValue error = message.value(QLatin1String("error"));
        // An error counts only when there is no result; the driver's details sit one level down,
        // under error.error.
        if (error.isObject() && !message.contains(QLatin1String("result"))) {
            const QJsonObject inner = error.toObject().value(QLatin1String("error")).toObject();
            answer.failed = true;
            answer.error_name = inner.value(QLatin1String("name")).toString();
            answer.error_message = inner.value(QLatin1String("message")).toString();
            if (answer.error_message.isEmpty())
                answer.error_message = QStringLiteral("The driver reported an error without a message");
            answer.log = string_list(message.value(QLatin1String("log")));
        } else {
            answer.result = message.value(QLatin1String("result")).toObject();
        }
        answers_.insert(id, std::move(answer));
        return;
    }
    // A message without an id is an event; a missing guid reads as "", the root.
    handle_event(message.value(QLatin1String("guid")).toString(), message.value(QLatin1String("method")).toString(),
                 message.value(QLatin1String("params")).toObject());
}

void Connection::handle_event(const QString& guid, const QString& method, const QJsonObject& params) {
    const auto it = objects_.find(guid);
    // Events for an unknown or filtered-out object are dropped, including `__create__`, so nothing
    // under a filtered object is ever kept.
    if (it == objects_.end()) return;
    if (method == QLatin1String("__create__")) {
        create(guid, params);
    } else if (method == QLatin1String("__adopt__")) {
        adopt(guid, params.value(QLatin1String("guid")).toString());
    } else if (method == QLatin1String("__dispose__")) {
        // The root is never disposed.
        if (!guid.isEmpty()) dispose(guid);
    } else {
        // Copies: a handler or listener may subscribe or unsubscribe meanwhile.
        const std::shared_ptr<EventHandler> handler = it->handler;
        std::vector<EventListener> listeners;
        for (const RemoteObject::Listener& entry : it->listeners)
            if (entry.method == method) listeners.push_back(entry.listener);
        if (handler) handler->handle_event(method, params);
        for (const EventListener& listener : listeners) listener(params);
    }
}

void Connection::create(const QString& parent, const QJsonObject& params) {
    const QString guid = params.value(QLatin1String("guid")).toString();
    // A duplicate guid is ignored, so the first object created under it is kept.
    if (guid.isEmpty() || objects_.contains(guid)) return;
    RemoteObject object;
    object.type = params.value(QLatin1String("type")).toString();
    // A rejected type is never registered, so later events naming it are dropped in
    // handle_event().
    if (keeps_ && !keeps_(object.type)) return;
    object.parent = parent;
    if (make_handler_) object.handler = make_handler_(object.type, params.value(QLatin1String("initializer")).toObject());
    objects_.insert(guid, std::move(object));
    // The parent exists because handle_event() found it, so operator[] creates nothing here.
    objects_[parent].children.insert(guid);
}

void Connection::adopt(const QString& parent, const QString& child) {
    auto it = objects_.find(child);
    // The root cannot be adopted, and neither can an unknown object or an object asked to become
    // its own parent.
    if (it == objects_.end() || child == parent || child.isEmpty()) return;
    // Refuse to adopt an ancestor: the tree must stay a tree for dispose().
    for (QString up = parent; !up.isEmpty();) {
        if (up == child) return;
        const auto above = objects_.constFind(up);
        // An ancestor the registry does not know ends the walk; no cycle can pass through it.
        if (above == objects_.cend()) break;
        up = above->parent;
    }
    if (auto old_parent = objects_.find(it->parent); old_parent != objects_.end()) old_parent->children.remove(child);
    it->parent = parent;
    // The new parent is known because handle_event() found it.
    objects_[parent].children.insert(child);
}

void Connection::dispose(const QString& guid) {
    auto it = objects_.find(guid);
    if (it == objects_.end()) return;
    if (auto parent = objects_.find(it->parent); parent != objects_.end()) parent->children.remove(guid);
    // Iterative, so a deep tree from a hostile stream cannot exhaust the stack.
    QStringList pending{guid};
    QSet<QString> descendants;
    while (!pending.isEmpty()) {
        const QString next = pending.takeLast();
        auto node = objects_.find(next);
        if (node == objects_.end()) continue;
        for (const QString& child : std::as_const(node->children)) pending.append(child);
        // Descendants are collected only while some call waits, and the disposed object itself is
        // left out so that its own close call still gets its real answer.
        if (next != guid && !waiting_.isEmpty()) descendants.insert(next);
        objects_.erase(node);
    }
    // Calls on what the disposed object held are answered here; a late answer from the driver
    // is then one nobody waits for.
    for (auto call = waiting_.cbegin(); call != waiting_.cend(); ++call) {
        // A call that already has an answer keeps it.
        if (!descendants.contains(call.value()) || answers_.contains(call.key())) continue;
        Answer closed;
        closed.failed = true;
        closed.error_name = QStringLiteral("TargetClosedError");
        closed.error_message = QStringLiteral("Target page, context or browser has been closed");
        answers_.insert(call.key(), std::move(closed));
    }
}

const RemoteObject* Connection::find(const QString& guid) const {
    const auto it = objects_.constFind(guid);
    return it == objects_.cend() ? nullptr : &*it;
}

EventSubscription Connection::subscribe(const QString& guid, const QString& method, EventListener listener) {
    EventSubscription subscription;
    const auto it = objects_.find(guid);
    if (it == objects_.end()) return subscription;
    // For an unknown guid the subscription is inert: resetting it touches no connection.
    subscription.connection_ = this;
    subscription.guid_ = guid;
    // Listener ids are never reused, so unsubscribing removes this listener alone, even among
    // listeners for the same method.
    subscription.id_ = ++last_listener_id_;
    it->listeners.push_back({subscription.id_, method, std::move(listener)});
    return subscription;
}

int Connection::listener_count(const QString& guid, const QString& method) const {
    const RemoteObject* object = find(guid);
    if (!object) return 0;
    return static_cast<int>(std::count_if(object->listeners.begin(), object->listeners.end(),
                                          [&](const RemoteObject::Listener& entry) { return entry.method == method; }));
}

void Connection::unsubscribe(const QString& guid, std::uint64_t id) {
    const auto it = objects_.find(guid);
    if (it == objects_.end()) return;
    std::erase_if(it->listeners, [id](const RemoteObject::Listener& entry) { return entry.id == id; });
}

void Connection::fail(const QString& reason) {
    if (is_closed()) return;
    // The first reason wins, and later failures do not overwrite it.
    closed_reason_ = reason.isEmpty() ? QStringLiteral("Playwright connection closed") : reason;
}

void Connection::break_off(const QString& reason) {
    fail(reason);
    if (transport_) transport_->kill();
}

void Connection::throw_closed() const { throw TargetClosedError(closed_reason_); }

void Connection::close() {
    // Without a transport there is nothing to close, and the connection is not marked closed.
    if (!transport_) return;
    fail(QStringLiteral("Playwright connection closed"));
    transport_->close();
}

void Connection::kill() {
    if (!transport_) return;
    fail(QStringLiteral("Playwright connection closed"));
    transport_->kill();
}

}  // namespace playwright::detail
