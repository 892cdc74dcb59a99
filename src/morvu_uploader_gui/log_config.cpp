/*
 * Turns the bytes of an INI-style logging file into a LogConfig. read_sections splits the text
 * into ordered sections of key-value pairs, refusing malformed lines and repeats. parse_log_config
 * then checks the section names, reads [logger] and builds one HandlerConfig per listed handler
 * through parse_handler, which compiles record formats with parse_record_format. Every problem
 * throws std::runtime_error with source at the front of its text, so the first fault aborts the
 * whole parse.
 */
#include "morvu_uploader_gui/log_config.h"

#include "morvu_uploader_gui/text_rules.h"
#include "platform/local_time.h"

#include <QList>
#include <QPair>
#include <QUtf8StringView>

#include <stdexcept>

namespace morvu_uploader_gui::logging_utils::detail {

namespace {

using Entries = QList<QPair<QString, QString>>;

// One bracketed section: its entries in file order, and the 1-based line of its header for later
// messages.
struct Section {
    QString name;
    Entries entries;
    int line = 0;
};

// Builds the message as "source: problem".
[[noreturn]] void fail(const QString& source, const QString& problem) {
    throw std::runtime_error((source + QStringLiteral(": ") + problem).toStdString());
}

std::vector<Section> read_sections(const QByteArray& bytes, const QString& source) {
    // A UTF-8 byte-order mark is refused rather than skipped, and malformed UTF-8 is refused
    // before any decoding.
    if (bytes.startsWith("\xEF\xBB\xBF")) fail(source, QStringLiteral("begins with a byte-order mark"));
    if (!QUtf8StringView(bytes).isValidUtf8()) fail(source, QStringLiteral("is not UTF-8 text"));
    // Lines are split on '\n' only, and line numbers in messages count from 1.
    const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    std::vector<Section> sections;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const int number = static_cast<int>(index + 1);
        const QString line = text_rules::trim(lines[index]);
        // Comments are whole lines whose trimmed text starts with ';' or '#'. A ';' later in a
        // line stays part of the value.
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#')) continue;
        const QString where = QStringLiteral("line %1: ").arg(number);
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']')) fail(source, where + QStringLiteral("a section header needs its closing ]"));
            // The name is trimmed inside the brackets, so "[ logger ]" names logger, while "[]"
            // and "[  ]" fail as nameless.
            const QString name = text_rules::trim(QStringView(line).sliced(1, line.size() - 2));
            if (name.isEmpty()) fail(source, where + QStringLiteral("a section needs a name"));
            for (const Section& seen : sections) {
                if (seen.name == name) fail(source, where + QStringLiteral("section [%1] appears twice").arg(name));
            }
            sections.push_back(Section{.name = name, .entries = {}, .line = number});
            continue;
        }
        // The first '=' splits the line, so values may contain '=': "format = a=b" sets format to
        // "a=b". An empty value is kept as an empty string.
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) fail(source, where + QStringLiteral("expected [section], key = value or a comment"));
        const QString key = text_rules::trim(QStringView(line).first(equals));
        if (key.isEmpty()) fail(source, where + QStringLiteral("a setting needs a key before ="));
        if (sections.empty()) fail(source, where + QStringLiteral("a setting before the first section"));
        Section& section = sections.back();
        for (const auto& [seen, value] : section.entries) {
            if (seen == key) fail(source, where + QStringLiteral("%1 is set twice in [%2]").arg(key, section.name));
        }
        section.entries.append({key, text_rules::trim(QStringView(line).sliced(equals + 1))});
    }
    return sections;
}

// Returns null when no section has the name; read_sections has already made names unique.
const Section* find_section(const std::vector<Section>& sections, const QString& name) {
    for (const Section& section : sections) {
        if (section.name == name) return &section;
    }
    return nullptr;
}

// Distinguishes an absent key (nullopt) from a key set to nothing (an empty string); parse_handler
// relies on this for path.
std::optional<QString> value_of(const Section& section, const QString& key) {
    for (const auto& [name, value] : section.entries) {
        if (name == key) return value;
    }
    return std::nullopt;
}

// Keys compare case-sensitively, and the first key not in the list fails.
void allow_only(const Section& section, const QStringList& keys, const QString& source) {
    for (const auto& [name, value] : section.entries) {
        if (!keys.contains(name)) fail(source, QStringLiteral("[%1] has an unknown key: %2").arg(section.name, name));
    }
}

// Level names match only exactly as listed, in upper case; "info" fails.
Level parse_level(const QString& text, const Section& section, const QString& source) {
    static const QList<QPair<QString, Level>> kLevels = {
        {QStringLiteral("NOTSET"), Level::notset}, {QStringLiteral("DEBUG"), Level::debug},
        {QStringLiteral("INFO"), Level::info},     {QStringLiteral("WARNING"), Level::warning},
        {QStringLiteral("ERROR"), Level::error},   {QStringLiteral("CRITICAL"), Level::critical},
    };
    for (const auto& [name, level] : kLevels) {
        if (name == text) return level;
    }
    fail(source, QStringLiteral("[%1] has an unknown level: %2").arg(section.name, text));
}

// "%(log_file)s" becomes the application log's path, "%%" a "%"; nothing else may follow "%".
QString with_log_file(const QString& text, const QString& log_file, const Section& section, const QString& source) {
    static const QString kPlaceholder = QStringLiteral("%(log_file)s");
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            out += text[i];
        } else if (QStringView(text).sliced(i).startsWith(kPlaceholder)) {
            out += log_file;
            // The loop's own increment supplies the last step, so "%(log_file)s.old" continues at
            // '.' and yields the log path followed by ".old". A lone '%' at the end fails like any
            // other stray '%'.
            i += kPlaceholder.size() - 1;
        } else if (i + 1 < text.size() && text[i + 1] == u'%') {
            out += u'%';
            ++i;
        } else {
            fail(source, QStringLiteral("[%1] path: only %(log_file)s and %% may follow %").arg(section.name));
        }
    }
    return out;
}

HandlerConfig parse_handler(const Section& section, const QString& name, const QString& log_file, const QString& source) {
    // Only these five keys are accepted; type then decides whether a path is required or refused.
    allow_only(section,
               {QStringLiteral("type"), QStringLiteral("path"), QStringLiteral("level"), QStringLiteral("format"),
                QStringLiteral("datefmt")},
               source);
    HandlerConfig handler;
    handler.name = name;
    const std::optional<QString> type = value_of(section, QStringLiteral("type"));
    const std::optional<QString> path = value_of(section, QStringLiteral("path"));
    if (type == QStringLiteral("file")) {
        if (!path || path->isEmpty()) fail(source, QStringLiteral("[%1] needs a path").arg(section.name));
        handler.file = with_log_file(*path, log_file, section, source);
    } else if (type == QStringLiteral("stderr")) {
        // Any path key is refused for standard error, even an empty one.
        if (path) fail(source, QStringLiteral("[%1] writes to standard error and takes no path").arg(section.name));
    } else {
        fail(source, QStringLiteral("[%1] needs type = file or type = stderr").arg(section.name));
    }
    // Without a level key the handler keeps Level::notset.
    if (const auto level = value_of(section, QStringLiteral("level"))) {
        handler.level = parse_level(*level, section, source);
    }
    const RecordFormat fallback = RecordFormat::fallback();
    const std::optional<QString> format = value_of(section, QStringLiteral("format"));
    const std::optional<QString> date_format = value_of(section, QStringLiteral("datefmt"));
    // Checking datefmt here makes a bad date format fail under its own key name.
    // parse_record_format checks it again, and its other failures are reported below as format
    // errors.
    if (date_format) {
        if (const auto problem = platform::date_format_error(date_format->toStdString())) {
            fail(source, QStringLiteral("[%1] datefmt: ").arg(section.name) + QString::fromStdString(*problem));
        }
    }
    try {
        // A missing format or datefmt falls back to the same pattern and date format that
        // RecordFormat::fallback() uses.
        handler.format = parse_record_format(format.value_or(QStringLiteral("%(asctime)s %(levelname)s %(message)s")),
                                             date_format.value_or(QString::fromStdString(fallback.date_format)));
    } catch (const std::exception& error) {
        fail(source, QStringLiteral("[%1] format: ").arg(section.name) + QString::fromUtf8(error.what()));
    }
    return handler;
}

}  // namespace

// Built once on first use from fixed texts, then returned by copy.
RecordFormat RecordFormat::fallback() {
    static const RecordFormat format =
        parse_record_format(QStringLiteral("%(asctime)s %(levelname)s %(message)s"), QStringLiteral("%Y/%m/%d %H:%M:%S"));
    return format;
}

RecordFormat parse_record_format(const QString& format, const QString& date_format) {
    static const QList<QPair<QString, FormatField>> kFields = {
        {QStringLiteral("asctime"), FormatField::asctime}, {QStringLiteral("levelname"), FormatField::levelname},
        {QStringLiteral("levelno"), FormatField::levelno}, {QStringLiteral("name"), FormatField::name},
        {QStringLiteral("message"), FormatField::message},
    };
    RecordFormat parsed;
    parsed.date_format = date_format.toStdString();
    if (const auto problem = platform::date_format_error(parsed.date_format)) {
        throw std::runtime_error("datefmt: " + *problem);
    }
    // Text between fields gathers in literal and becomes one piece only when a field or the end
    // interrupts it. So "[%(levelname)s] %(message)s" gives the pieces "[", levelname, "] " and
    // message, and "%%" joins the literal as a single '%'.
    QString literal;
    const auto flush_literal = [&] {
        if (!literal.isEmpty()) parsed.pieces.push_back({FormatField::literal, literal});
        literal.clear();
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != u'%') {
            literal += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == u'%') {
            literal += u'%';
            ++i;
            continue;
        }
        // The field ends at the first ")s" after the '%'. Setting i to close + 1 points at that
        // 's', and the loop's increment resumes just past it.
        const qsizetype close = format.indexOf(QStringLiteral(")s"), i);
        if (i + 1 >= format.size() || format[i + 1] != u'(' || close < 0) {
            throw std::runtime_error("a % must begin %(field)s or be doubled");
        }
        const QString field = format.sliced(i + 2, close - i - 2);
        bool known = false;
        for (const auto& [name, kind] : kFields) {
            if (name == field) {
                flush_literal();
                parsed.pieces.push_back({kind, QString()});
                known = true;
            }
        }
        if (!known) throw std::runtime_error((QStringLiteral("unknown record field: ") + field).toStdString());
        i = close + 1;
    }
    flush_literal();
    return parsed;
}

LogConfig parse_log_config(const QByteArray& bytes, const QString& log_file, const QString& source) {
    const std::vector<Section> sections = read_sections(bytes, source);
    for (const Section& section : sections) {
        // Only [logger] and sections named handler_… are allowed. A handler section that [logger]
        // does not list passes this check and is never parsed further.
        if (section.name != QStringLiteral("logger") && !section.name.startsWith(QStringLiteral("handler_"))) {
            fail(source, QStringLiteral("line %1: unknown section [%2]").arg(section.line).arg(section.name));
        }
    }
    const Section* logger_section = find_section(sections, QStringLiteral("logger"));
    if (!logger_section) fail(source, QStringLiteral("no [logger] section"));
    allow_only(*logger_section, {QStringLiteral("level"), QStringLiteral("handlers")}, source);

    LogConfig config;
    // A missing level leaves LogConfig's default, Level::info.
    if (const auto level = value_of(*logger_section, QStringLiteral("level"))) {
        config.level = parse_level(*level, *logger_section, source);
    }
    QStringList names;
    // handlers is a comma list whose items are trimmed, with empty ones skipped. "a, ,b" gives a
    // and b, and a missing key gives no handlers; handlers keep the listed order.
    for (const QString& item : value_of(*logger_section, QStringLiteral("handlers")).value_or(QString()).split(u',')) {
        const QString name = text_rules::trim(item);
        if (name.isEmpty()) continue;
        if (names.contains(name)) fail(source, QStringLiteral("[logger] lists handler %1 twice").arg(name));
        names << name;
    }
    for (const QString& name : names) {
        const Section* handler_section = find_section(sections, QStringLiteral("handler_") + name);
        if (!handler_section)
            fail(source, QStringLiteral("[logger] lists handler %1 but there is no [handler_%1]").arg(name));
        config.handlers.push_back(parse_handler(*handler_section, name, log_file, source));
    }
    return config;
}

}  // namespace morvu_uploader_gui::logging_utils::detail
