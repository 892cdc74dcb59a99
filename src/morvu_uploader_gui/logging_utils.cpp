/*
 * Formats and writes the application log's records, and installs the log's destinations from its
 * configuration. A Logger call checks the shared level, merges its arguments into the message with
 * merge_message, and adds a trace from trace_text when an exception is passed. It then hands the
 * Record to the single LogCore, which formats the record once per Destination and writes it with
 * one write under its mutex. configure_logging picks the configuration file, creates the log
 * folder, and replaces the core's Setup with one built from the parsed configuration, or with the
 * fallback when no file exists. The core starts with that fallback, so records logged before
 * configure_logging still reach standard error.
 */
#include "morvu_uploader_gui/logging_utils.h"

#include "morvu_uploader_gui/app_folders.h"
#include "morvu_uploader_gui/log_config.h"
#include "platform/error_text.h"
#include "platform/files.h"
#include "platform/local_time.h"

#include <QUtf8StringView>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <typeinfo>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#if defined(__GNUG__)
#include <cxxabi.h>

#include <cstdlib>
#endif

namespace fs = std::filesystem;

namespace morvu_uploader_gui::logging_utils {

namespace {

struct Record {
    Level level;
    std::time_t time;
    QString logger_name;
    QString message;
    QString trace;
};

// Names the six known levels; any other value, which the enum's int base allows, is written as its
// number, e.g. Level(25) gives "25".
QString level_name(Level level) {
    switch (level) {
    case Level::notset: return QStringLiteral("NOTSET");
    case Level::debug: return QStringLiteral("DEBUG");
    case Level::info: return QStringLiteral("INFO");
    case Level::warning: return QStringLiteral("WARNING");
    case Level::error: return QStringLiteral("ERROR");
    case Level::critical: return QStringLiteral("CRITICAL");
    }
    return QString::number(static_cast<int>(level));
}

// The record's time stamp; the format was checked when the configuration was read.
std::string time_stamp(std::time_t time, const std::string& date_format) {
    // An empty date format gives an empty stamp, so an asctime piece then adds nothing to the
    // line.
    if (date_format.empty()) return {};
    return platform::format_date(platform::local_time(time), date_format);
}

// Builds the line by walking the pieces in order; the trace, when there is one, follows on its own
// lines, and the caller adds the final newline.
QString formatted(const detail::RecordFormat& format, const Record& record) {
    QString line;
    for (const detail::FormatPiece& piece : format.pieces) {
        switch (piece.field) {
        case detail::FormatField::literal: line += piece.text; break;
        case detail::FormatField::asctime: line += QString::fromUtf8(time_stamp(record.time, format.date_format)); break;
        case detail::FormatField::levelname: line += level_name(record.level); break;
        case detail::FormatField::levelno: line += QString::number(static_cast<int>(record.level)); break;
        case detail::FormatField::name: line += record.logger_name; break;
        case detail::FormatField::message: line += record.message; break;
        }
    }
    if (!record.trace.isEmpty()) line += u'\n' + record.trace;
    return line;
}

// A destination written with one unbuffered write per record: nothing of a failed record
// lingers in a buffer to surface later, and appends to a file stay whole.
class Descriptor {
public:
    Descriptor() = default;
    Descriptor(int fd, bool owned) : fd_(fd), owned_(owned) {}
    // The moved-from object is left with fd -1, so its destructor closes nothing.
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)), owned_(other.owned_) {}
    // Swapping hands this object's previous descriptor to `other`, whose destructor closes it if
    // it is owned.
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        std::swap(owned_, other.owned_);
        return *this;
    }
    ~Descriptor() {
        if (owned_ && fd_ >= 0) close_fd(fd_);
    }

    // Descriptor 2 is standard error; it is not owned, so it is never closed.
    static Descriptor standard_error() { return {2, false}; }

    // Only a regular file, or a path where nothing is yet: a pipe would block the start-up.
    // Throws std::filesystem::filesystem_error.
    static Descriptor append_to(const QString& path) {
        return {platform::open_regular_file_for_append(text_path(path)), true};
    }

    // False when the record could not be written whole.
    bool write_all(const char* data, std::size_t size) const {
        // Loops because one write may take only part of the bytes; a zero or negative result ends
        // the loop as a failure instead of retrying forever.
        while (size > 0) {
#ifdef _WIN32
            // _write takes an unsigned count, so at most 2^30 bytes go per call; a 3 GiB record
            // takes three calls.
            const int chunk = size > 1u << 30 ? 1 << 30 : static_cast<int>(size);
            const int written = _write(fd_, data, static_cast<unsigned>(chunk));
#else
            const ssize_t written = ::write(fd_, data, size);
            // A write interrupted by a signal before any byte went out is retried.
            if (written < 0 && errno == EINTR) continue;
#endif
            if (written <= 0) return false;
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }

private:
    static void close_fd(int fd) {
#ifdef _WIN32
        _close(fd);
#else
        ::close(fd);
#endif
    }

    int fd_ = -1;
    bool owned_ = false;
};

// One output with its own threshold and format; the core's level filters first, then this one.
struct Destination {
    Level level = Level::notset;
    detail::RecordFormat format;
    Descriptor output;
};

struct Setup {
    Level level = Level::info;
    std::vector<Destination> destinations;
};

Setup fallback_setup() {
    Setup setup;
    setup.level = Level::info;
    setup.destinations.push_back(Destination{
        .level = Level::notset,
        .format = detail::RecordFormat::fallback(),
        .output = Descriptor::standard_error(),
    });
    return setup;
}

// Opens the file handlers in order; the first that cannot be opened throws with the source,
// handler name and path, so no partial setup is installed. Descriptors already opened in this call
// are closed as the local Setup is destroyed.
Setup setup_from(const detail::LogConfig& config, const QString& source) {
    Setup setup;
    setup.level = config.level;
    for (const detail::HandlerConfig& handler : config.handlers) {
        Destination destination;
        destination.level = handler.level;
        destination.format = handler.format;
        if (handler.file) {
            try {
                destination.output = Descriptor::append_to(*handler.file);
            } catch (const fs::filesystem_error& error) {
                throw std::runtime_error((source + QStringLiteral(": [handler_") + handler.name +
                                          QStringLiteral("] log file ") + *handler.file +
                                          QStringLiteral(" cannot be opened: "))
                                             .toStdString() +
                                         platform::error_message(error.code()));
            }
        } else {
            destination.output = Descriptor::standard_error();
        }
        setup.destinations.push_back(std::move(destination));
    }
    return setup;
}

// The process's one log: a level read without locking and destinations written whole
// under one mutex, so records of different threads never mix.
class LogCore {
public:
    LogCore() { install(fallback_setup()); }

    // Relaxed ordering is enough because only the integer threshold is read here; the destinations
    // are read under the mutex. With the level at info (20), debug (10) is off and warning (30) is
    // on.
    bool enabled(Level level) const noexcept { return static_cast<int>(level) >= level_.load(std::memory_order_relaxed); }

    // Takes the setup by value and swaps it in, so the old destinations, and the files they own,
    // are closed when the parameter is destroyed, after the lock is released.
    void install(Setup setup) {
        std::lock_guard lock(mutex_);
        std::swap(setup_, setup);
        level_.store(static_cast<int>(setup_.level), std::memory_order_relaxed);
    }

    // Formats separately for each destination because each may have its own format; a destination
    // whose level is above the record's is skipped.
    void write_record(const Record& record) {
        std::lock_guard lock(mutex_);
        for (const Destination& destination : setup_.destinations) {
            if (record.level < destination.level) continue;
            QByteArray bytes = formatted(destination.format, record).toUtf8();
            bytes += '\n';
            // A record that cannot be written is dropped; the caller goes on.
            (void)destination.output.write_all(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
    }

private:
    mutable std::mutex mutex_;
    std::atomic<int> level_{static_cast<int>(Level::info)};
    Setup setup_;
};

// Never destroyed: threads may still log while the process exits. Every record is
// flushed when written, so nothing is lost.
LogCore& core() {
    static LogCore* const instance = new LogCore();
    return *instance;
}

// With GCC or Clang the mangled name is demangled, and the unique_ptr frees the buffer that
// __cxa_demangle allocates; if demangling fails, or on other compilers, the raw type_info name is
// used.
QString type_name(const std::type_info& type) {
#if defined(__GNUG__)
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                          &std::free);
    if (status == 0 && demangled) return QString::fromUtf8(demangled.get());
#endif
    return QString::fromUtf8(type.name());
}

// The log file's path as the configuration sees it: forward slashes on every platform.
QString log_file_value(const fs::path& log_file) {
#ifdef _WIN32
    return path_text(log_file).replace(u'\\', u'/');
#else
    return path_text(log_file);
#endif
}

}  // namespace

namespace detail {

// Walks the message once. "%s" takes the next argument and "%%" gives "%". Any other character
// after "%", a trailing "%", too few arguments or one left over gives nullopt. "copied %s of %s"
// with {"3","5"} gives "copied 3 of 5"; with {"3"} it gives nullopt.
std::optional<QString> merge_message(const QString& message, const QStringList& args) {
    if (args.isEmpty()) return message;
    QString merged;
    // Reserves about 16 characters per argument; this is only a capacity hint.
    merged.reserve(message.size() + 16 * args.size());
    qsizetype next_arg = 0;
    for (qsizetype i = 0; i < message.size(); ++i) {
        const QChar ch = message[i];
        if (ch != u'%') {
            merged += ch;
            continue;
        }
        if (++i == message.size()) return std::nullopt;
        if (message[i] == u'%') {
            merged += u'%';
        } else if (message[i] == u's' && next_arg < args.size()) {
            merged += args[next_arg++];
        } else {
            return std::nullopt;
        }
    }
    if (next_arg != args.size()) return std::nullopt;
    return merged;
}

// Rethrows each exception to reach it by type and writes its type name and text. It then follows
// the cause: first the KeruSystemError cause field, else std::nested_exception's nested pointer.
// An exception not derived from std::exception is written as "unknown exception" and ends the
// chain.
QString trace_text(std::exception_ptr error) {
    QStringList lines;
    // A bound keeps a pathological chain from growing a record without end.
    for (int depth = 0; error && depth < 32; ++depth) {
        std::exception_ptr cause;
        QString line;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& caught) {
            line = type_name(typeid(caught)) + QStringLiteral(": ") + errors::error_text(caught);
            if (const auto* own = dynamic_cast<const errors::KeruSystemError*>(&caught); own && own->cause) {
                cause = own->cause;
            } else if (const auto* nested = dynamic_cast<const std::nested_exception*>(&caught)) {
                cause = nested->nested_ptr();
            }
        } catch (...) {
            line = QStringLiteral("unknown exception");
        }
        // The first line stands alone; each cause after it is prefixed "Caused by: ".
        lines << (depth == 0 ? line : QStringLiteral("Caused by: ") + line);
        error = cause;
    }
    return lines.join(u'\n');
}

}  // namespace detail

bool Logger::is_enabled_for(Level level) const noexcept { return core().enabled(level); }

// The level is checked again here because log is public and may be called directly; a message
// whose arguments do not merge is dropped without a record.
void Logger::log(Level level, const QString& message, const QStringList& args, std::exception_ptr trace) noexcept {
    try {
        if (!is_enabled_for(level)) return;
        std::optional<QString> merged = detail::merge_message(message, args);
        if (!merged) return;
        const Record record{
            .level = level,
            .time = std::time(nullptr),
            .logger_name = name_,
            .message = std::move(*merged),
            .trace = trace ? detail::trace_text(trace) : QString(),
        };
        core().write_record(record);
    } catch (...) {
        // Out of memory while building the record: it is dropped.
    }
}

Logger& logger() {
    // A function-local static, built on first use and shared by every caller.
    static Logger package_logger(QStringLiteral("morvu_uploader_gui"));
    return package_logger;
}

fs::path _resolve_base_dir() { return app_folders::app_dir(); }

// With no argument the file is logging.ini in the package folder. A folder argument gets
// logging.ini appended, and any other path is used as the file itself.
void configure_logging(const std::optional<fs::path>& config_path) {
    fs::path config_file;
    if (!config_path) {
        config_file = app_folders::package_dir() / "logging.ini";
    } else if (fs::is_directory(*config_path)) {
        config_file = *config_path / "logging.ini";
    } else {
        config_file = *config_path;
    }

    // The log folder is made before the configuration is looked at, so it exists even when reading
    // or applying that fails.
    const fs::path log_dir = _resolve_base_dir() / "log";
    fs::create_directories(log_dir);
    if (!fs::is_directory(log_dir)) {
        throw fs::filesystem_error("the log folder cannot be created", log_dir,
                                   std::make_error_code(std::errc::not_a_directory));
    }

    // Without a configuration file the fallback setup is installed again, replacing any earlier
    // configuration.
    if (!fs::exists(config_file)) {
        core().install(fallback_setup());
        return;
    }
    const QString source = path_text(config_file);
    QByteArray bytes;
    try {
        // A pipe or device would block the start-up or never end: only a regular file is read.
        bytes = QByteArray::fromStdString(platform::read_regular_file(config_file));
    } catch (const fs::filesystem_error& error) {
        throw std::runtime_error((source + QStringLiteral(" cannot be read: ")).toStdString() +
                                 platform::error_message(error.code()));
    }
    // The default log file, <application folder>/log/app.log in forward-slash form, is passed to
    // the parser with the source name. File handlers are opened only after parsing succeeds, and
    // the setup is swapped in only when all of them have opened.
    core().install(setup_from(detail::parse_log_config(bytes, log_file_value(log_dir / "app.log"), source), source));
}

}  // namespace morvu_uploader_gui::logging_utils
