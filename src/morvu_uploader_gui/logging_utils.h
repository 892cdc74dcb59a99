#pragma once
// The application log: one package logger, "morvu_uploader_gui", set up once at start from
// the optional `logging.ini` in the package folder (format: README.md), else INFO and
// above to standard error. Writing a record never fails the caller.

#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/log_level.h"
#include "morvu_uploader_gui/path_text.h"

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace morvu_uploader_gui::logging_utils {

// The application folder (app_folders::app_dir), as settings::resolve_app_dir gives it.
std::filesystem::path _resolve_base_dir();

// Sets the log up. The configuration file is `config_path`, `config_path`/logging.ini when
// that is a folder, or <executable's folder>/morvu_uploader_gui/logging.ini when absent.
// Creates <application folder>/log first, in any case. A configuration file that exists
// but cannot be read or applied throws (std::runtime_error); the log folder exists by then.
void configure_logging(const std::optional<std::filesystem::path>& config_path = std::nullopt);

// The text form of one record argument.
template <typename T>
QString log_text(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? QStringLiteral("True") : QStringLiteral("False");
    } else if constexpr (std::is_same_v<T, char>) {
        return QString(QChar::fromLatin1(value));
    } else if constexpr (std::is_integral_v<T>) {
        return QString::number(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return QString::number(value, 'g', QLocale::FloatingPointShortest);
    } else if constexpr (std::is_same_v<T, std::filesystem::path>) {
        return path_text(value);
    } else if constexpr (std::is_base_of_v<std::exception, T>) {
        return errors::error_text(value);
    } else if constexpr (std::is_same_v<T, QVariant>) {
        return value.toString();
    } else if constexpr (std::is_convertible_v<const T&, QStringView>) {
        return QStringView(value).toString();
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        const std::string_view bytes(value);
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    } else {
        static_assert(!sizeof(T), "no text form for this log argument");
    }
}

class Logger {
public:
    explicit Logger(QString name) : name_(std::move(name)) {}
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    const QString& name() const noexcept { return name_; }
    bool is_enabled_for(Level level) const noexcept;
    bool is_debug_enabled() const noexcept { return is_enabled_for(Level::debug); }

    // `message` takes the arguments at its "%s" in order ("%%" is a literal "%"); with no
    // arguments it is written unchanged. A record that cannot be merged is dropped.
    template <typename... Args>
    void debug(const QString& message, const Args&... args) noexcept {
        write(Level::debug, nullptr, message, args...);
    }
    template <typename... Args>
    void info(const QString& message, const Args&... args) noexcept {
        write(Level::info, nullptr, message, args...);
    }
    template <typename... Args>
    void error(const QString& message, const Args&... args) noexcept {
        write(Level::error, nullptr, message, args...);
    }
    // An ERROR record followed by the trace of the exception being handled: its type and
    // text, then each cause in turn. Call it inside a catch block.
    template <typename... Args>
    void exception(const QString& message, const Args&... args) noexcept {
        write(Level::error, std::current_exception(), message, args...);
    }

    void log(Level level, const QString& message, const QStringList& args, std::exception_ptr trace = nullptr) noexcept;

private:
    template <typename... Args>
    void write(Level level, std::exception_ptr trace, const QString& message, const Args&... args) noexcept {
        if (!is_enabled_for(level)) return;
        try {
            log(level, message, QStringList{log_text(args)...}, trace);
        } catch (...) {
            // An argument without a text form in memory: the record is dropped.
        }
    }

    QString name_;
};

// The package logger "morvu_uploader_gui" (the module's `_logger`), shared by every module.
Logger& logger();

template <typename... Args>
void log_info(const QString& message, const Args&... args) {
    logger().info(message, args...);
}

template <typename... Args>
void log_error(const QString& message, const Args&... args) {
    logger().error(message, args...);
}

namespace detail {

// `message` with the arguments merged in, or nothing when they do not fit its "%s".
std::optional<QString> merge_message(const QString& message, const QStringList& args);

// The trace lines of an exception and its causes.
QString trace_text(std::exception_ptr error);

}  // namespace detail

}  // namespace morvu_uploader_gui::logging_utils
