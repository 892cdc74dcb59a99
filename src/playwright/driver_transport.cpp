#include "playwright/driver_transport.h"

#include "playwright/driver_error.h"
#include "playwright/errors.h"

namespace playwright::detail {

DriverTransport::DriverTransport(const DriverCommand& command) {
    try {
        process_ = std::make_unique<DriverProcess>(command);
    } catch (const DriverError& e) {
        throw Error(QString::fromStdString(e.what()));
    }
}

bool DriverTransport::send(const QByteArray& body, std::optional<Clock::time_point> deadline) {
    try {
        return process_->send(std::string_view(body.constData(), static_cast<std::size_t>(body.size())), deadline);
    } catch (const DriverClosedError& e) {
        throw TargetClosedError(QString::fromStdString(e.what()));
    }
}

// The caller reads the pipe itself, one message at a time: what it waits for makes no
// difference to the wake-ups.
Transport::Status DriverTransport::receive(QJsonObject& message, std::optional<Clock::time_point> deadline, Awaiting) {
    std::string body;
    switch (process_->receive(body, deadline)) {
    case DriverProcess::Status::timeout: return Status::timeout;
    case DriverProcess::Status::closed: return Status::closed;
    case DriverProcess::Status::message: break;
    }
    std::optional<QJsonObject> parsed =
        parse_message(QByteArray::fromRawData(body.data(), static_cast<qsizetype>(body.size())));
    if (!parsed) {
        process_->break_off("Playwright connection broken: the driver sent a message that is not a JSON object");
        return Status::closed;
    }
    // A browser has started: its process group is noted while it still descends from the
    // driver, for the close to end it whatever dies first.
    if (parsed->value(QLatin1String("method")).toString() == QLatin1String("__create__") &&
        parsed->value(QLatin1String("params")).toObject().value(QLatin1String("type")).toString() ==
            QLatin1String("Browser"))
        process_->note_started_groups();
    message = std::move(*parsed);
    return Status::message;
}

QString DriverTransport::closed_reason() const { return QString::fromStdString(process_->closed_reason()); }

}  // namespace playwright::detail
