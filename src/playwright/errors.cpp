/*
 * Builds the text of client errors from the driver's message and call log, and turns an error name
 * reported by the driver into the matching exception type.
 */
#include "playwright/errors.h"

namespace playwright {

QString format_call_log(const QStringList& log) {
    bool any = false;
    for (const QString& line : log) {
        if (!line.trimmed().isEmpty()) {
            any = true;
            break;
        }
    }
    // A log of blank lines only adds nothing; otherwise every line is kept, blank ones included.
    if (!any) return {};
    return QStringLiteral("\nCall log:\n") + log.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// what_ is built from message_ and log_, which are declared before it and so are already
// initialized.
Error::Error(QString message, QString name, QStringList log)
    : message_(std::move(message)),
      name_(std::move(name)),
      log_(std::move(log)),
      what_((message_ + format_call_log(log_)).toUtf8()) {}

void throw_driver_error(const QString& name, const QString& message, const QStringList& log) {
    if (name == QLatin1String("TimeoutError")) throw TimeoutError(message, log);
    if (name == QLatin1String("TargetClosedError")) throw TargetClosedError(message, log);
    // An empty name is reported as plain Error.
    throw Error(message, name.isEmpty() ? QStringLiteral("Error") : name, log);
}

}  // namespace playwright
