#include "playwright/connection.h"

#include "playwright/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace playwright::detail {
namespace {

bool keeps_initializer(const QString& type) {
    return type == QLatin1String("Playwright") || type == QLatin1String("Page") || type == QLatin1String("Frame");
}

QStringList string_list(const QJsonValue& value) {
    QStringList lines;
    for (const QJsonValue& line : value.toArray()) lines.append(line.toString());
    return lines;
}

}  // namespace

Connection::Connection(std::unique_ptr<Transport> transport) : transport_(std::move(transport)) {
    // The root object (guid "") parents everything the driver creates first.
    objects_.insert(QString(), RemoteObject{.type = QStringLiteral("Root")});
}

Connection::~Connection() { close(); }

QString Connection::initialize() {
    const QJsonObject result = call(QString(), QStringLiteral("initialize"),
                                    QJsonObject{{QStringLiteral("sdkLanguage"), QStringLiteral("python")}});
    const QString guid = result.value(QLatin1String("playwright")).toObject().value(QLatin1String("guid")).toString();
    if (guid.isEmpty() || !objects_.contains(guid)) {
        fail(QStringLiteral("Playwright connection broken: the driver's initialize answer names no Playwright object"));
        throw_closed();
    }
    return guid;
}

QJsonObject Connection::call(const QString& guid, const QString& method, const QJsonObject& params) {
    if (is_closed()) throw_closed();
    const int id = ++last_id_;
    const QJsonObject request{{QStringLiteral("id"), id},
                              {QStringLiteral("guid"), guid},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("params"), params},
                              {QStringLiteral("metadata"), QJsonObject()}};
    waiting_.insert(id);
    try {
        transport_->send(QJsonDocument(request).toJson(QJsonDocument::Compact));
        pump_until([&] { return answers_.contains(id); }, std::nullopt);
    } catch (...) {
        waiting_.remove(id);
        answers_.remove(id);
        if (transport_ && !is_closed() && !transport_->closed_reason().isEmpty()) fail(transport_->closed_reason());
        throw;
    }
    waiting_.remove(id);
    Answer answer = answers_.take(id);
    if (answer.failed) throw_driver_error(answer.error_name, answer.error_message, answer.log);
    return answer.result;
}

bool Connection::pump_until(const std::function<bool()>& done, std::optional<Clock::time_point> deadline) {
    for (;;) {
        if (done()) return true;
        if (is_closed()) throw_closed();
        QByteArray body;
        switch (transport_->receive(body, deadline)) {
        case Transport::Status::timeout:
            return false;
        case Transport::Status::closed:
            fail(transport_->closed_reason());
            throw_closed();
        case Transport::Status::message:
            try {
                dispatch(body);
            } catch (const ProtocolError& e) {
                fail(QStringLiteral("Playwright connection broken: ") + QString::fromUtf8(e.what()));
                throw_closed();
            }
            break;
        }
    }
}

void Connection::dispatch(const QByteArray& body) {
    QJsonParseError parse_error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject())
        throw ProtocolError("the driver sent a message that is not a JSON object");
    const QJsonObject message = document.object();

    const QJsonValue id_value = message.value(QLatin1String("id"));
    if (!id_value.isUndefined()) {
        const int id = id_value.toInt(0);
        if (!waiting_.contains(id)) return;  // an answer nobody waits for
        Answer answer;
        const QJsonValue error = message.value(QLatin1String("error"));
        if (error.isObject() && !message.contains(QLatin1String("result"))) {
            const QJsonObject inner = error.toObject().value(QLatin1String("error")).toObject();
            answer.failed = true;
            answer.error_name = inner.value(QLatin1String("name")).toString();
            answer.error_message = inner.value(QLatin1String("message")).toString();
            if (answer.error_message.isEmpty()) answer.error_message = QStringLiteral("The driver reported an error without a message");
            answer.log = string_list(message.value(QLatin1String("log")));
        } else {
            answer.result = message.value(QLatin1String("result")).toObject();
        }
        answers_.insert(id, std::move(answer));
        return;
    }
    handle_event(message.value(QLatin1String("guid")).toString(), message.value(QLatin1String("method")).toString(),
                 message.value(QLatin1String("params")).toObject());
}

void Connection::handle_event(const QString& guid, const QString& method, const QJsonObject& params) {
    if (!objects_.contains(guid)) return;
    if (method == QLatin1String("__create__")) {
        create(guid, params);
    } else if (method == QLatin1String("__adopt__")) {
        const QString child = params.value(QLatin1String("guid")).toString();
        auto it = objects_.find(child);
        if (it == objects_.end() || child == guid || child.isEmpty()) return;
        // Refuse to adopt an ancestor: the tree must stay a tree for dispose().
        for (QString up = guid; !up.isEmpty();) {
            if (up == child) return;
            const auto parent = objects_.constFind(up);
            if (parent == objects_.cend()) break;
            up = parent->parent;
        }
        if (auto old_parent = objects_.find(it->parent); old_parent != objects_.end()) old_parent->children.remove(child);
        it->parent = guid;
        objects_[guid].children.insert(child);
    } else if (method == QLatin1String("__dispose__")) {
        if (!guid.isEmpty()) dispose(guid);
    } else {
        RemoteObject& object = objects_[guid];
        if (method == QLatin1String("navigated") && object.type == QLatin1String("Frame")) {
            object.url = params.value(QLatin1String("url")).toString(object.url);
        } else if (method == QLatin1String("close")) {
            object.closed = true;
        } else if (method == QLatin1String("crash")) {
            object.crashed = true;
        } else if (method == QLatin1String("fileChooser") && object.file_chooser_waiters > 0) {
            const QString element = params.value(QLatin1String("element")).toObject().value(QLatin1String("guid")).toString();
            if (!element.isEmpty()) object.file_choosers.push_back(element);
        }
    }
}

void Connection::create(const QString& parent, const QJsonObject& params) {
    const QString guid = params.value(QLatin1String("guid")).toString();
    if (guid.isEmpty() || objects_.contains(guid)) return;
    RemoteObject object;
    object.type = params.value(QLatin1String("type")).toString();
    object.parent = parent;
    const QJsonObject initializer = params.value(QLatin1String("initializer")).toObject();
    if (object.type == QLatin1String("Frame")) object.url = initializer.value(QLatin1String("url")).toString();
    if (keeps_initializer(object.type)) object.initializer = initializer;
    objects_.insert(guid, std::move(object));
    objects_[parent].children.insert(guid);
}

void Connection::dispose(const QString& guid) {
    auto it = objects_.find(guid);
    if (it == objects_.end()) return;
    if (auto parent = objects_.find(it->parent); parent != objects_.end()) parent->children.remove(guid);
    // Iterative, so a deep tree from a hostile stream cannot exhaust the stack.
    QStringList pending{guid};
    while (!pending.isEmpty()) {
        const QString next = pending.takeLast();
        auto node = objects_.find(next);
        if (node == objects_.end()) continue;
        for (const QString& child : std::as_const(node->children)) pending.append(child);
        objects_.erase(node);
    }
}

const RemoteObject* Connection::find(const QString& guid) const {
    const auto it = objects_.constFind(guid);
    return it == objects_.cend() ? nullptr : &*it;
}

RemoteObject* Connection::find(const QString& guid) {
    const auto it = objects_.find(guid);
    return it == objects_.end() ? nullptr : &*it;
}

void Connection::fail(const QString& reason) {
    if (is_closed()) return;
    closed_reason_ = reason.isEmpty() ? QStringLiteral("Playwright connection closed") : reason;
}

void Connection::throw_closed() const { throw TargetClosedError(closed_reason_); }

void Connection::close() {
    if (!transport_) return;
    fail(QStringLiteral("Playwright connection closed"));
    transport_->close();
}

}  // namespace playwright::detail
