/*
 * Every error type funnels into one protected KeruSystemError constructor, which fixes all fields
 * and caches the UTF-8 text that what() returns. The subclasses differ only in the fatal default,
 * and ValidationError also makes its message the user message and is never fatal.
 */
#include "morvu_uploader_gui/errors.h"

#include "platform/error_text.h"

namespace morvu_uploader_gui::errors {

namespace {
QVariant optional_variant(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }
}  // namespace

KeruSystemError::KeruSystemError(const QString& error_message, const ErrorOptions& options, const QStringList& details)
    : KeruSystemError(error_message, options, details, true) {}

// what_utf8_ is declared after args, so text() already sees the details here; fatal takes the
// type's default only when the options leave it unset.
KeruSystemError::KeruSystemError(const QString& error_message, const ErrorOptions& options, const QStringList& details,
                                 bool default_fatal)
    : message(error_message),
      code(options.code),
      user_message(options.user_message),
      fatal(options.fatal.value_or(default_fatal)),
      args(QStringList{message} + details),
      cause(options.cause),
      what_utf8_(text().toUtf8()) {}

QString KeruSystemError::text() const {
    // Message "a" with no details gives "a"; with details {"b", "c"} it gives "a, b, c".
    if (args.size() <= 1) return message;
    return args.join(QStringLiteral(", "));
}

const char* KeruSystemError::what() const noexcept { return what_utf8_.constData(); }

ErrorDict KeruSystemError::to_dict() const {
    return {
        {QStringLiteral("message"), QVariant(message)},
        {QStringLiteral("code"), optional_variant(code)},
        {QStringLiteral("user_message"), optional_variant(user_message)},
        {QStringLiteral("fatal"), QVariant(fatal)},
    };
}

KeruUserError::KeruUserError(const QString& error_message, const ErrorOptions& options, const QStringList& details)
    : KeruSystemError(error_message, options, details, false) {}

ValidationError::ValidationError(const QString& error_message, const ValidationOptions& options)
    : KeruUserError(
          error_message,
          ErrorOptions{.code = options.code, .user_message = error_message, .fatal = false, .cause = options.cause}),
      detail(options.detail) {}

QString error_text(const std::exception& error) {
    if (const auto* own = dynamic_cast<const KeruSystemError*>(&error)) return own->text();
    return QString::fromStdString(platform::exception_text(error));
}

bool is_forced_stop(const std::exception& error) {
    // Only a ValidationError counts: a plain KeruSystemError with code E2090 is not a forced stop.
    const auto* validation = dynamic_cast<const ValidationError*>(&error);
    return validation && validation->code == QStringLiteral("E2090");
}

}  // namespace morvu_uploader_gui::errors
