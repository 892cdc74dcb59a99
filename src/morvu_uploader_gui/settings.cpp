/*
 * Loads and saves the main window's seven settings as one JSON object. load_settings picks the
 * file and returns default_settings() when it does not exist. Otherwise it reads a regular file,
 * has parse_object reject a byte-order mark, bad UTF-8, non-JSON and non-objects, then converts
 * each kept member with to_text, to_integer or to_boolean, using the default for any absent
 * member. state_path is always passed through detail::login_state_path. save_settings writes the
 * fixed text of detail::settings_json through platform::replace_file, and every load failure is a
 * std::runtime_error whose message starts with the file's path.
 */
#include "morvu_uploader_gui/settings.h"

#include "morvu_uploader_gui/app_folders.h"
#include "morvu_uploader_gui/json_value.h"
#include "morvu_uploader_gui/path_text.h"
#include "morvu_uploader_gui/paths.h"
#include "morvu_uploader_gui/text_rules.h"
#include "platform/error_text.h"
#include "platform/files.h"

#include <QStringDecoder>
#include <QUtf8StringView>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace morvu_uploader_gui::settings {

namespace {

// Every message reads "<path>: <problem>"; [[noreturn]] lets to_integer end on this call without a
// return after it.
[[noreturn]] void fail(const fs::path& file, const QString& problem) {
    throw std::runtime_error((path_text(file) + QStringLiteral(": ") + problem).toStdString());
}

// UTF-8 to text keeping a leading U+FEFF, which QString::fromUtf8 would drop.
QString utf8_text(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// Booleans and null become "True", "False" and "None", and integers keep the digits the parser
// stored. Arrays and objects are printed back as JSON, so "images_dir": 5 loads as the text "5".
QString to_text(const json::Value& value) {
    switch (value.kind) {
    case json::Value::Kind::string: return utf8_text(value.text);
    case json::Value::Kind::boolean: return value.boolean ? QStringLiteral("True") : QStringLiteral("False");
    case json::Value::Kind::null: return QStringLiteral("None");
    case json::Value::Kind::integer: return QString::fromLatin1(value.text);
    case json::Value::Kind::number: return QString::fromLatin1(json::number_text(value.number));
    case json::Value::Kind::array:
    case json::Value::Kind::object: break;
    }
    return utf8_text(json::printed(value));
}

// Clamps to int's range and truncates anything inside it toward zero: 3e9 gives 2147483647, -3e9
// gives -2147483648.
int saturated(long double value) {
    if (value >= static_cast<long double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= static_cast<long double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

// A whole number in decimal digits, optionally signed, white space around it allowed.
// Values beyond int saturate, so they can never wrap into the engine's accepted range.
std::optional<int> whole_number(const QString& raw) {
    const QString text = text_rules::trim(raw);
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // An empty text or a lone sign is not a number.
    if (i == text.size()) return std::nullopt;
    long double value = 0;
    // Works in code points so that a decimal digit outside the Basic Multilingual Plane is one
    // digit, not two surrogate halves.
    const QList<uint> code_points = text.sliced(i).toUcs4();
    for (const uint cp : code_points) {
        const int digit = QChar::digitValue(static_cast<char32_t>(cp));
        // A digit value alone would also admit characters outside general category Nd; both tests
        // must pass. A digit from another script still counts, so Arabic-Indic "٣" reads as 3.
        if (digit < 0 || QChar::category(static_cast<char32_t>(cp)) != QChar::Number_DecimalDigit) {
            return std::nullopt;
        }
        // Past 1e12 the value is already beyond int, so later digits are dropped and the long
        // double can never overflow. "99999999999999999999" still saturates to 2147483647.
        if (value < 1e12L) value = value * 10 + digit;
    }
    return saturated(negative ? -value : value);
}

// Gives the integer for sleep_value: "7" and 7 give 7, true gives 1. Anything that cannot be
// converted throws instead of falling back to the default.
int to_integer(const json::Value& value, const fs::path& file) {
    switch (value.kind) {
    case json::Value::Kind::string:
        if (const auto number = whole_number(utf8_text(value.text))) return *number;
        break;
    // Dereferenced without a check, so the parser's integer text must be an optionally signed run
    // of decimal digits.
    case json::Value::Kind::integer: return *whole_number(QString::fromLatin1(value.text));
    // Truncated toward zero and then saturated: 2.9 gives 2, -2.9 gives -2, 1e300 gives
    // 2147483647.
    case json::Value::Kind::number:
        // An infinity (a number beyond a double's range) has no integer part.
        if (std::isfinite(value.number)) return saturated(std::trunc(static_cast<long double>(value.number)));
        break;
    case json::Value::Kind::boolean: return value.boolean ? 1 : 0;
    case json::Value::Kind::null:
    case json::Value::Kind::array:
    case json::Value::Kind::object: break;
    }
    // Null, arrays, objects, non-numeric strings and non-finite numbers end here. The value is
    // shown as to_text gives it, so null appears as "None".
    fail(file, QStringLiteral("sleep_value cannot be converted to an integer: ") + to_text(value));
}

// Truthiness by emptiness or zero. Any non-empty string is true, so "headless": "false" loads as
// true; only the integer text "0" is false, and -0.0 equals 0.0, so it is false.
bool to_boolean(const json::Value& value) {
    switch (value.kind) {
    case json::Value::Kind::string: return !value.text.empty();
    case json::Value::Kind::integer: return value.text != "0";
    case json::Value::Kind::number: return value.number != 0.0;
    case json::Value::Kind::boolean: return value.boolean;
    case json::Value::Kind::null: return false;
    case json::Value::Kind::array: return !value.items.empty();
    case json::Value::Kind::object: return !value.members.empty();
    }
    return false;
}

// A pipe or device would block the start-up or never end: only a regular file is read.
std::string read_whole_file(const fs::path& file) {
    // Only a filesystem_error is turned into the path-prefixed message; any other exception passes
    // through unchanged.
    try {
        return platform::read_regular_file(file);
    } catch (const fs::filesystem_error& error) {
        fail(file, QStringLiteral("cannot be read: ") + QString::fromStdString(platform::error_message(error.code())));
    }
}

// The settings' members of the file's JSON object; the other members are checked and dropped.
json::Value parse_object(const fs::path& file, const std::string& bytes) {
    // Tested before the UTF-8 check so that a leading byte-order mark gets its own message rather
    // than a generic parse error.
    if (bytes.starts_with("\xEF\xBB\xBF")) fail(file, QStringLiteral("begins with a byte-order mark; not a JSON text"));
    // The parser only ever sees valid UTF-8; utf8_text later relies on the member texts being
    // UTF-8.
    if (!QUtf8StringView(bytes.data(), static_cast<qsizetype>(bytes.size())).isValidUtf8()) {
        fail(file, QStringLiteral("is not UTF-8 text"));
    }
    json::Value value;
    try {
        // The predicate names the seven AppSettings fields; it decides which members end up in
        // value.members.
        value = json::parse(bytes, [](std::string_view name) {
            return name == "images_dir" || name == "csv_path" || name == "state_path" || name == "runtime_dir" ||
                   name == "sleep_value" || name == "headless" || name == "dry_run";
        });
    } catch (const json::ParseError& error) {
        fail(file, QStringLiteral("is not JSON: ") + QString::fromUtf8(error.what()));
    }
    // A top-level array or scalar is valid JSON but carries no named members, so it is rejected.
    if (value.kind != json::Value::Kind::object) fail(file, QStringLiteral("is not a JSON object"));
    return value;
}

void append_json_string(QByteArray& out, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    out += json::quoted(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

}  // namespace

namespace detail {

QString login_state_path(const QString& stored) {
    const std::optional<QString> expanded = paths::expand_home(stored);
    if (!expanded) {
        throw std::runtime_error("state_path: no home folder can be determined for " + stored.toStdString());
    }
    return path_text(paths::state_folder(text_path(paths::normal_form(*expanded))));
}

// The reservation guesses room for the fixed keys plus up to four bytes per UTF-16 unit of the
// paths; appends still grow the array past it. Keys follow the order load_settings reads them in,
// and sleep_value is written as plain decimal, e.g. 3 gives "3".
QByteArray settings_json(const AppSettings& settings) {
    QByteArray out;
    out.reserve(256 + 4 * (settings.images_dir.size() + settings.csv_path.size() + settings.state_path.size() +
                           settings.runtime_dir.size()));
    out += "{\r\n  \"images_dir\": ";
    append_json_string(out, settings.images_dir);
    out += ",\r\n  \"csv_path\": ";
    append_json_string(out, settings.csv_path);
    out += ",\r\n  \"state_path\": ";
    append_json_string(out, settings.state_path);
    out += ",\r\n  \"runtime_dir\": ";
    append_json_string(out, settings.runtime_dir);
    out += ",\r\n  \"sleep_value\": ";
    out += QByteArray::number(settings.sleep_value);
    out += ",\r\n  \"headless\": ";
    out += settings.headless ? "true" : "false";
    out += ",\r\n  \"dry_run\": ";
    out += settings.dry_run ? "true" : "false";
    out += "\r\n}";
    return out;
}

}  // namespace detail

fs::path resolve_app_dir() { return app_folders::app_dir(); }

// Every other field keeps its AppSettings initializer: empty images_dir and csv_path, sleep_value
// 3, both flags false.
AppSettings default_settings() {
    const fs::path app_dir = resolve_app_dir();
    return AppSettings{
        .state_path = path_text(app_dir / "data"),
        .runtime_dir = path_text(app_dir / "runtime"),
    };
}

fs::path settings_location() { return resolve_app_dir() / "data" / "settings.json"; }

// Throws std::filesystem::filesystem_error when the folder cannot be created.
fs::path settings_path() {
    fs::path file = settings_location();
    fs::create_directories(file.parent_path());
    return file;
}

// An explicit path creates no folder. A dangling link counts as no file, so the defaults are
// returned.
AppSettings load_settings(const std::optional<fs::path>& path) {
    const fs::path file = path ? *path : settings_path();
    const AppSettings fallback = default_settings();
    if (!fs::exists(file)) return fallback;
    const json::Value object = parse_object(file, read_whole_file(file));
    // Returns the first member with the given name, or null when there is none.
    const auto member = [&object](std::string_view key) -> const json::Value* {
        for (const auto& [name, value] : object.members) {
            if (name == key) return &value;
        }
        return nullptr;
    };
    const auto text = [&](const char* key, const QString& fallback_value) {
        const json::Value* value = member(key);
        return value ? to_text(*value) : fallback_value;
    };
    AppSettings loaded;
    loaded.images_dir = text("images_dir", fallback.images_dir);
    loaded.csv_path = text("csv_path", fallback.csv_path);
    // The default also goes through this conversion, so even a missing state_path loads in normal
    // form, and a "~" that names no home folder fails the whole load.
    loaded.state_path = detail::login_state_path(text("state_path", fallback.state_path));
    loaded.runtime_dir = text("runtime_dir", fallback.runtime_dir);
    const json::Value* sleep = member("sleep_value");
    // An unconvertible sleep_value throws rather than falling back; only an absent member takes
    // the default.
    loaded.sleep_value = sleep ? to_integer(*sleep, file) : fallback.sleep_value;
    const json::Value* headless = member("headless");
    loaded.headless = headless ? to_boolean(*headless) : fallback.headless;
    const json::Value* dry_run = member("dry_run");
    loaded.dry_run = dry_run ? to_boolean(*dry_run) : fallback.dry_run;
    return loaded;
}

void save_settings(const AppSettings& settings, const std::optional<fs::path>& path) {
    const fs::path file = path ? *path : settings_path();
    // A bare file name has no parent folder to create.
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    const QByteArray bytes = detail::settings_json(settings);
    // Through a link the link stays and its target is replaced, as a rewrite in place would.
    platform::replace_file(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                           {.keep_link = true});
}

}  // namespace morvu_uploader_gui::settings
