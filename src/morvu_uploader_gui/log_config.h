#pragma once
// Reading `logging.ini` (format: README.md, "Application log"). A strict reader: any line
// it does not understand, an unknown section, key, level, destination type or record
// field makes the whole file fail, so a broken file is never half applied.

#include "morvu_uploader_gui/log_level.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace morvu_uploader_gui::logging_utils::detail {

enum class FormatField { literal, asctime, levelname, levelno, name, message };

struct FormatPiece {
    FormatField field = FormatField::literal;
    QString text;
};

// A record format such as "%(asctime)s %(levelname)s %(message)s", parsed once.
struct RecordFormat {
    std::vector<FormatPiece> pieces;
    std::string date_format;  // strftime form, as UTF-8

    // "%(asctime)s %(levelname)s %(message)s" with "%Y/%m/%d %H:%M:%S".
    static RecordFormat fallback();
};

struct HandlerConfig {
    QString name;
    Level level = Level::notset;
    RecordFormat format;
    std::optional<QString> file;  // absent: standard error
};

struct LogConfig {
    Level level = Level::info;
    std::vector<HandlerConfig> handlers;
};

// Parses the file's bytes; `log_file` replaces "%(log_file)s" in a file destination, and
// `source` names the file in error texts. Throws std::runtime_error naming the line or the
// section at fault.
LogConfig parse_log_config(const QByteArray& bytes, const QString& log_file, const QString& source);

// A record format; throws std::runtime_error on an unknown field or a stray "%".
RecordFormat parse_record_format(const QString& format, const QString& date_format);

}  // namespace morvu_uploader_gui::logging_utils::detail
