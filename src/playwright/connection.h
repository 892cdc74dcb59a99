#pragma once
// One connection to the driver: request ids, answers, and the registry of the objects the
// driver created (`__create__`, `__adopt__`, `__dispose__`). It is used from one thread: a
// call sends its request and then handles every incoming message (events included) until its
// answer arrives, so events are always pumped while a call waits.

#include "playwright/transport.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace playwright::detail {

class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RemoteObject {
    QString type;
    QString parent;
    QSet<QString> children;
    // Kept for the few types whose initializer the client reads (Playwright, Page, Frame).
    QJsonObject initializer;
    QString url;          // Frame: its current URL
    bool closed = false;  // Page, BrowserContext, Browser: their "close" event arrived
    bool crashed = false;
    int file_chooser_waiters = 0;
    std::deque<QString> file_choosers;  // Page: ElementHandle guids of choosers not yet taken
};

class Connection {
public:
    explicit Connection(std::unique_ptr<Transport> transport);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Sends `initialize` and returns the guid of the Playwright object.
    QString initialize();

    // Sends a request (with `metadata: {}`) and returns its result object (empty when the
    // answer had none). Throws the driver's error, or TargetClosedError when the connection
    // is gone or goes while waiting.
    QJsonObject call(const QString& guid, const QString& method, const QJsonObject& params = {});

    // Handles incoming messages until `done` answers true (checked first) or the deadline
    // passes; false on the deadline. Throws TargetClosedError when the connection is gone.
    bool pump_until(const std::function<bool()>& done, std::optional<Clock::time_point> deadline);

    // Handles one incoming message body. Throws ProtocolError for a body that is not a JSON
    // object; messages naming unknown objects or ids are ignored.
    void dispatch(const QByteArray& body);

    const RemoteObject* find(const QString& guid) const;
    RemoteObject* find(const QString& guid);
    qsizetype object_count() const { return objects_.size(); }
    qsizetype pending_answers() const { return answers_.size(); }

    // Closes the transport (the driver ends); later calls fail at once.
    void close();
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

    void fail(const QString& reason);
    [[noreturn]] void throw_closed() const;
    void handle_event(const QString& guid, const QString& method, const QJsonObject& params);
    void create(const QString& parent, const QJsonObject& params);
    void dispose(const QString& guid);

    std::unique_ptr<Transport> transport_;
    int last_id_ = 0;
    QHash<int, Answer> answers_;
    QSet<int> waiting_;
    QHash<QString, RemoteObject> objects_;
    QString closed_reason_;
};

}  // namespace playwright::detail
