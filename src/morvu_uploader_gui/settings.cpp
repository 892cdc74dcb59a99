#include "morvu_uploader_gui/settings.h"

#include "morvu_uploader_gui/app_folders.h"
#include "morvu_uploader_gui/path_text.h"
#include "morvu_uploader_gui/paths.h"
#include "morvu_uploader_gui/text_rules.h"
#include "platform/regular_file.h"
#include "platform/replace_file.h"

#include <QStringDecoder>
#include <QUtf8StringView>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>


namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace morvu_uploader_gui::settings {

namespace {

// Deeper nesting than this is no settings file; refusing it keeps printing and
// destroying the value off the recursion limits.
constexpr int kMaxJsonDepth = 512;

[[noreturn]] void fail(const fs::path& file, const QString& problem) {
    throw std::runtime_error((path_text(file) + QStringLiteral(": ") + problem).toStdString());
}

// UTF-8 to text keeping a leading U+FEFF, which QString::fromUtf8 would drop.
QString utf8_text(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

QString printed(const Json& value) {
    return utf8_text(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString to_text(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        return utf8_text(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
    case Json::value_t::null:
        return QStringLiteral("None");
    default:
        return printed(value);
    }
}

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
    if (i == text.size()) return std::nullopt;
    long double value = 0;
    const QList<uint> code_points = text.sliced(i).toUcs4();
    for (const uint cp : code_points) {
        const int digit = QChar::digitValue(static_cast<char32_t>(cp));
        if (digit < 0 || QChar::category(static_cast<char32_t>(cp)) != QChar::Number_DecimalDigit) {
            return std::nullopt;
        }
        if (value < 1e12L) value = value * 10 + digit;
    }
    return saturated(negative ? -value : value);
}

int to_integer(const Json& value, const fs::path& file) {
    switch (value.type()) {
    case Json::value_t::string:
        if (const auto number = whole_number(utf8_text(value.get_ref<const std::string&>()))) return *number;
        break;
    case Json::value_t::number_integer:
        return saturated(static_cast<long double>(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
        return saturated(static_cast<long double>(value.get<std::uint64_t>()));
    case Json::value_t::number_float:
        return saturated(std::trunc(static_cast<long double>(value.get<double>())));
    case Json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    default:
        break;
    }
    fail(file, QStringLiteral("sleep_value cannot be converted to an integer: ") + printed(value));
}

bool to_boolean(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case Json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
        return value.get<double>() != 0.0;
    case Json::value_t::boolean:
        return value.get<bool>();
    case Json::value_t::null:
        return false;
    default:
        return !value.empty();
    }
}

// A pipe or device would block the start-up or never end: only a regular file is read.
QByteArray read_whole_file(const fs::path& file) {
    try {
        return QByteArray::fromStdString(platform::read_regular_file(file));
    } catch (const fs::filesystem_error& error) {
        fail(file, QStringLiteral("cannot be read: ") + QString::fromStdString(error.code().message()));
    }
}

Json parse_object(const fs::path& file, const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) fail(file, QStringLiteral("begins with a byte-order mark; not a JSON text"));
    if (!QUtf8StringView(bytes).isValidUtf8()) fail(file, QStringLiteral("is not UTF-8 text"));
    Json value;
    try {
        value = Json::parse(bytes.cbegin(), bytes.cend(), [](int depth, Json::parse_event_t, Json&) {
            if (depth > kMaxJsonDepth) throw std::runtime_error("nested too deeply");
            return true;
        });
    } catch (const std::exception& error) {
        fail(file, QStringLiteral("is not JSON: ") + QString::fromUtf8(error.what()));
    }
    if (!value.is_object()) fail(file, QStringLiteral("is not a JSON object"));
    return value;
}

void append_json_string(QByteArray& out, const QString& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char byte : text.toUtf8()) {
        const auto code = static_cast<unsigned char>(byte);
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (code < 0x20) {
                out += "\\u00";
                out += kHex[code >> 4];
                out += kHex[code & 0xF];
            } else {
                out += byte;
            }
        }
    }
    out += '"';
}

}  // namespace

namespace detail {

QString login_state_path(const QString& stored) {
    const std::optional<QString> expanded = paths::expand_home(stored);
    if (!expanded) {
        throw std::runtime_error(("state_path: no home folder can be determined for " + stored).toStdString());
    }
    return path_text(paths::state_folder(text_path(paths::normal_form(*expanded))));
}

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

AppSettings default_settings() {
    const fs::path app_dir = resolve_app_dir();
    return AppSettings{
        .state_path = path_text(app_dir / "data"),
        .runtime_dir = path_text(app_dir / "runtime"),
    };
}

fs::path settings_path() {
    const fs::path data_dir = resolve_app_dir() / "data";
    fs::create_directories(data_dir);
    return data_dir / "settings.json";
}

AppSettings load_settings(const std::optional<fs::path>& path) {
    const fs::path file = path ? *path : settings_path();
    const AppSettings fallback = default_settings();
    if (!fs::exists(file)) return fallback;
    const Json object = parse_object(file, read_whole_file(file));
    const auto member = [&object](const char* key) -> const Json* {
        const auto found = object.find(key);
        return found == object.end() ? nullptr : &*found;
    };
    const auto text = [&](const char* key, const QString& fallback_value) {
        const Json* value = member(key);
        return value ? to_text(*value) : fallback_value;
    };
    AppSettings loaded;
    loaded.images_dir = text("images_dir", fallback.images_dir);
    loaded.csv_path = text("csv_path", fallback.csv_path);
    loaded.state_path = detail::login_state_path(text("state_path", fallback.state_path));
    loaded.runtime_dir = text("runtime_dir", fallback.runtime_dir);
    const Json* sleep = member("sleep_value");
    loaded.sleep_value = sleep ? to_integer(*sleep, file) : fallback.sleep_value;
    const Json* headless = member("headless");
    loaded.headless = headless ? to_boolean(*headless) : fallback.headless;
    const Json* dry_run = member("dry_run");
    loaded.dry_run = dry_run ? to_boolean(*dry_run) : fallback.dry_run;
    return loaded;
}

void save_settings(const AppSettings& settings, const std::optional<fs::path>& path) {
    const fs::path file = path ? *path : settings_path();
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    const QByteArray bytes = detail::settings_json(settings);
    // Through a link the link stays and its target is replaced, as a rewrite in place would.
    platform::replace_file(file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                           {.keep_link = true});
}

}  // namespace morvu_uploader_gui::settings
