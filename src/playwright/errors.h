#pragma once
// Errors raised by the client, shaped like those of the official clients: what() starts with
// the driver's own message (its first line first), followed by the call log when the driver
// sent one.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

namespace playwright {

// "\nCall log:\n<lines>\n", or empty when the log holds no non-blank line.
QString format_call_log(const QStringList& log);

class Error : public std::exception {
public:
    explicit Error(QString message, QString name = QStringLiteral("Error"), QStringList log = {});

    // The driver's message, without the call log.
    const QString& message() const { return message_; }
    // "Error", "TimeoutError" or "TargetClosedError", as the driver names it.
    const QString& name() const { return name_; }
    const QStringList& call_log() const { return log_; }
    // message() followed by the call log.
    QString text() const { return QString::fromUtf8(what_); }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString message_;
    QString name_;
    QStringList log_;
    QByteArray what_;
};

class TimeoutError : public Error {
public:
    explicit TimeoutError(QString message, QStringList log = {})
        : Error(std::move(message), QStringLiteral("TimeoutError"), std::move(log)) {}
};

// The page, context or browser is gone, or the connection to the driver is.
class TargetClosedError : public Error {
public:
    explicit TargetClosedError(QString message, QStringList log = {})
        : Error(std::move(message), QStringLiteral("TargetClosedError"), std::move(log)) {}
};

// A failed expect(...) assertion. Like the official clients' assertion failure it is not a
// playwright::Error: what() says what was expected, the value seen and the call log.
class AssertionError : public std::exception {
public:
    explicit AssertionError(QString text) : what_(text.toUtf8()) {}
    QString text() const { return QString::fromUtf8(what_); }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QByteArray what_;
};

// Builds the error the driver reported: TimeoutError and TargetClosedError by name, Error
// otherwise.
[[noreturn]] void throw_driver_error(const QString& name, const QString& message, const QStringList& log);

}  // namespace playwright
