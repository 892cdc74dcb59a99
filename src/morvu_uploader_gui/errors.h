#pragma once
// The application's own error types: one hierarchy, every error carrying a code
// ("E" and four digits: E1xxx from the GUI, E2xxx from the engine).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <optional>

namespace morvu_uploader_gui::errors {

// Named arguments of KeruSystemError and KeruUserError; `fatal` left unset takes the
// type's own default (true for KeruSystemError, false for KeruUserError).
struct ErrorOptions {
    std::optional<QString> code;
    std::optional<QString> user_message;
    std::optional<bool> fatal;
    // The underlying failure, when this error wraps another one.
    std::exception_ptr cause;
};

// Named arguments of ValidationError.
struct ValidationOptions {
    std::optional<QString> detail;
    std::optional<QString> code;
    std::exception_ptr cause;
};

// The four entries of to_dict(), in the order "message", "code", "user_message", "fatal";
// an absent field is an invalid QVariant.
using ErrorDict = QList<QPair<QString, QVariant>>;

class KeruSystemError : public std::exception {
public:
    explicit KeruSystemError(const QString& error_message, const ErrorOptions& options = {},
                             const QStringList& details = {});

    // Read-only once built, so what() always tells the same text as the fields.
    const QString message;
    const std::optional<QString> code;
    const std::optional<QString> user_message;
    const bool fatal;
    // The message followed by the further details, in the order given.
    const QStringList args;
    const std::exception_ptr cause;

    // The error's text: exactly the message when no details were given, otherwise the
    // message and the details joined by ", ".
    QString text() const;
    const char* what() const noexcept override;
    ErrorDict to_dict() const;

protected:
    KeruSystemError(const QString& error_message, const ErrorOptions& options, const QStringList& details,
                    bool default_fatal);

private:
    const QByteArray what_utf8_;
};

class KeruUserError : public KeruSystemError {
public:
    explicit KeruUserError(const QString& error_message, const ErrorOptions& options = {}, const QStringList& details = {});
};

class ValidationError : public KeruUserError {
public:
    explicit ValidationError(const QString& error_message, const ValidationOptions& options = {});

    const std::optional<QString> detail;
};

// The text of any exception as the system shows it: the error's text for the system's
// own types, what() (read as UTF-8) for every other exception.
QString error_text(const std::exception& error);

// True for a ValidationError whose code is "E2090" (a forced stop).
bool is_forced_stop(const std::exception& error);

}  // namespace morvu_uploader_gui::errors
