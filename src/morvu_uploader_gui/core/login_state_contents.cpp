// The storage-state rules of the pinned driver, written as its protocol check is: a field is a
// string, a number, an integer, a boolean, one of some texts, an array of one kind, or an object
// of named fields, any of them optional; a value that is present is checked, null included.

#include "morvu_uploader_gui/core/login_state_contents.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace morvu_uploader_gui::core::use_cases {

namespace {

using Problem = std::optional<QString>;
// Checks a value at `where` (its place in the file, "cookies[0].name").
using Rule = std::function<Problem(const QJsonValue& value, const QString& where)>;

// Builds the user-facing text for a kind mismatch: the place, then a phrase saying it is not the
// named kind. Every kind rule reports through it, so these messages all read alike.
Problem not_a(const QString& where, const QString& kind) {
    return where + QStringLiteral(" が") + kind + QStringLiteral("ではありません");
}

// Turns a plain type test into a Rule that gives nullopt when the test holds and otherwise names
// the place and the expected kind. The parameter is a function pointer, so the capture-free
// lambdas below convert to it.
Rule kind_rule(bool (*is)(const QJsonValue&), const QString& kind) {
    return [is, kind](const QJsonValue& value, const QString& where) -> Problem {
        return is(value) ? Problem() : not_a(where, kind);
    };
}

const Rule text = kind_rule([](const QJsonValue& v) { return v.isString(); }, QStringLiteral("文字列"));
const Rule number = kind_rule([](const QJsonValue& v) { return v.isDouble(); }, QStringLiteral("数値"));
// QJsonValue keeps every JSON number as a double, so an integer is a number equal to its own
// truncation. For example, 3.0 passes, and 3.5 fails because trunc gives 3.
const Rule integer = kind_rule([](const QJsonValue& v) { return v.isDouble() && std::trunc(v.toDouble()) == v.toDouble(); },
                               QStringLiteral("整数"));
const Rule boolean = kind_rule([](const QJsonValue& v) { return v.isBool(); }, QStringLiteral("真偽値"));
// Accepts every value, null included. The record fields below use it because their content is
// never inspected.
const Rule anything = [](const QJsonValue&, const QString&) -> Problem { return std::nullopt; };

// Only an absent field is skipped, because QJsonObject::value gives Undefined for a missing key.
// An explicit null is still handed to the inner rule, so optional(text) refuses "url": null.
Rule optional(Rule rule) {
    return [rule = std::move(rule)](const QJsonValue& value, const QString& where) -> Problem {
        return value.isUndefined() ? Problem() : rule(value, where);
    };
}

// The value must be a string equal to one of the texts, compared case-sensitively. The message
// lists every choice joined by "、".
Rule one_of(const QStringList& texts) {
    return [texts](const QJsonValue& value, const QString& where) -> Problem {
        if (value.isString() && texts.contains(value.toString())) return std::nullopt;
        return where + QStringLiteral(" が ") + texts.join(QStringLiteral("、")) + QStringLiteral(" のいずれでもありません");
    };
}

// The elements are checked in order, and the first failure is returned with its index in the
// place. For example, a bad name in the third cookie reports "cookies[2].name". An empty array
// passes.
Rule array_of(Rule element) {
    return [element = std::move(element)](const QJsonValue& value, const QString& where) -> Problem {
        if (!value.isArray()) return not_a(where, QStringLiteral("配列"));
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            if (Problem problem = element(array.at(i), where + u'[' + QString::number(i) + u']')) return problem;
        return std::nullopt;
    };
}

struct Field {
    QString name;
    Rule rule;
};

// At the top level `where` is empty, so the place is the bare name: "cookies", not ".cookies".
QString field_place(const QString& where, const QString& name) { return where.isEmpty() ? name : where + u'.' + name; }

// The listed fields are checked in order and the first problem wins. Fields not in the list are
// never read.
Rule object_of(std::vector<Field> fields) {
    return [fields = std::move(fields)](const QJsonValue& value, const QString& where) -> Problem {
        // To the driver an array is an object too, whose named fields are all missing.
        if (!value.isObject() && !value.isArray()) return not_a(where, QStringLiteral("オブジェクト"));
        // For an array, toObject() yields an empty object. Every required field then reads as
        // Undefined and fails, while every optional one passes.
        const QJsonObject object = value.toObject();
        for (const Field& field : fields)
            if (Problem problem = field.rule(object.value(field.name), field_place(where, field.name))) return problem;
        return std::nullopt;
    };
}

// The rules are built once, on the first call, as function-local statics and then shared. They are
// composed from the inside out, so a problem names the deepest failing place, such as
// "origins[0].indexedDB[1].version".
const Rule& storage_state_shape() {
    static const Rule cookie = object_of({
        {QStringLiteral("name"), text},
        {QStringLiteral("value"), text},
        {QStringLiteral("url"), optional(text)},
        {QStringLiteral("domain"), optional(text)},
        {QStringLiteral("path"), optional(text)},
        {QStringLiteral("expires"), optional(number)},
        {QStringLiteral("httpOnly"), optional(boolean)},
        {QStringLiteral("secure"), optional(boolean)},
        {QStringLiteral("sameSite"),
         optional(one_of({QStringLiteral("Strict"), QStringLiteral("Lax"), QStringLiteral("None")}))},
        {QStringLiteral("partitionKey"), optional(text)},
        {QStringLiteral("_crHasCrossSiteAncestor"), optional(boolean)},
    });
    // These are the localStorage entries; both name and value are required texts.
    static const Rule name_value = object_of({{QStringLiteral("name"), text}, {QStringLiteral("value"), text}});
    static const Rule record = object_of({
        {QStringLiteral("key"), optional(anything)},
        {QStringLiteral("keyEncoded"), optional(anything)},
        {QStringLiteral("value"), optional(anything)},
        {QStringLiteral("valueEncoded"), optional(anything)},
    });
    // Here multiEntry and unique are required booleans, while the two key-path forms are optional.
    static const Rule index = object_of({
        {QStringLiteral("name"), text},
        {QStringLiteral("keyPath"), optional(text)},
        {QStringLiteral("keyPathArray"), optional(array_of(text))},
        {QStringLiteral("multiEntry"), boolean},
        {QStringLiteral("unique"), boolean},
    });
    // A store needs name, autoIncrement, records and indexes, and each record and index is checked
    // by the rules above.
    static const Rule store = object_of({
        {QStringLiteral("name"), text},
        {QStringLiteral("autoIncrement"), boolean},
        {QStringLiteral("keyPath"), optional(text)},
        {QStringLiteral("keyPathArray"), optional(array_of(text))},
        {QStringLiteral("records"), array_of(record)},
        {QStringLiteral("indexes"), array_of(index)},
    });
    // The version must be a whole number, so 1.5 is refused.
    static const Rule database = object_of({
        {QStringLiteral("name"), text},
        {QStringLiteral("version"), integer},
        {QStringLiteral("stores"), array_of(store)},
    });
    // An origin needs origin and localStorage; indexedDB may be absent.
    static const Rule origin = object_of({
        {QStringLiteral("origin"), text},
        {QStringLiteral("localStorage"), array_of(name_value)},
        {QStringLiteral("indexedDB"), optional(array_of(database))},
    });
    // Both top-level arrays are optional, so "{}" passes the shape check.
    static const Rule state = object_of({
        {QStringLiteral("cookies"), optional(array_of(cookie))},
        {QStringLiteral("origins"), optional(array_of(origin))},
    });
    return state;
}

// The latest cookie expiry the driver takes: the end of the year 9999, in seconds.
constexpr double kMaxCookieExpires = 253402300799;

// What the driver asks of a cookie once the shape is right (a present, non-empty text or a
// non-zero number counts as given, as it does there).
Problem cookie_problem(const QJsonObject& cookie, const QString& where) {
    // toString() gives an empty text for a missing or non-string url, so an absent url and ""
    // count alike.
    const QString url = cookie.value(QLatin1String("url")).toString();
    const bool has_domain = !cookie.value(QLatin1String("domain")).toString().isEmpty();
    const bool has_path = !cookie.value(QLatin1String("path")).toString().isEmpty();
    // A cookie needs either a url or both domain and path. For example, domain "a.jp" with path
    // "/" passes, but domain alone fails.
    if (url.isEmpty() && !(has_domain && has_path))
        return where + QStringLiteral(" に url も、domain と path の組もありません");
    if (!url.isEmpty() && has_domain) return where + QStringLiteral(" に url と domain の両方があります");
    if (!url.isEmpty() && has_path) return where + QStringLiteral(" に url と path の両方があります");
    // A missing expires reads as 0, which lies within the range and passes.
    const double expires = cookie.value(QLatin1String("expires")).toDouble(0);
    // -1 is the only negative value let through. For example, -5 fails, and so does 253402300800,
    // one second past the limit.
    if ((expires < 0 && expires != -1) || expires > kMaxCookieExpires)
        return where + QStringLiteral(".expires が -1 でも9999年までの正の時刻（秒）でもありません");
    // An exact "about:blank" or any url starting with "data:" is refused.
    if (url == QLatin1String("about:blank") || url.startsWith(QLatin1String("data:")))
        return where + QStringLiteral(".url には about:blank や data: の URL を使えません");
    return std::nullopt;
}

// Names a value's type for the "not an object" message. Object and Undefined fall through to
// "オブジェクト".
QString kind_of(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("真偽値");
    case QJsonValue::Double: return QStringLiteral("数値");
    case QJsonValue::String: return QStringLiteral("文字列");
    case QJsonValue::Array: return QStringLiteral("配列");
    case QJsonValue::Object:
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("オブジェクト");
}

}  // namespace

// The checks run in a fixed order (blank file, JSON parse, top-level object, shape, then each
// cookie's own rules), and the first failure is the one returned.
std::optional<QString> storage_state_problem(QByteArrayView contents) {
    const QByteArray bytes = contents.toByteArray();
    // A file of only white space is reported as empty, not as a parse error.
    if (bytes.trimmed().isEmpty()) return QStringLiteral("ファイルが空です");
    // The browser client's own reading decides what is JSON.
    QJsonParseError parse_error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parse_error);
    // QJsonDocument::fromJson takes only an object or an array at the top level, so a lone value
    // such as "42" or "null" fails here.
    if (parse_error.error != QJsonParseError::NoError) {
        // A lone value (null, a number) is a JSON text too, only not one the client takes.
        const QJsonDocument wrapped = QJsonDocument::fromJson('[' + bytes + ']');
        // Wrapping the bytes shows whether they were one lone value. For example, "42" becomes
        // "[42]", an array of one number, and is reported as a number. If the wrapped text still
        // fails, or holds several values (as "1,2" does), the original parse offset is reported
        // instead.
        if (wrapped.isArray() && wrapped.array().size() == 1)
            return QStringLiteral("JSONのオブジェクトではなく") + kind_of(wrapped.array().at(0)) + QStringLiteral("です");
        // The offset is counted from 0, so adding 1 makes the reported byte position 1-based: an
        // error at the first byte reports 1.
        return QStringLiteral("JSONとして読めません（%1バイト目）").arg(parse_error.offset + 1);
    }
    // A successful parse that is not an object can only be a top-level array.
    if (!document.isObject()) return QStringLiteral("JSONのオブジェクトではなく配列です");
    const QJsonObject state = document.object();
    if (Problem problem = storage_state_shape()(state, QString())) return problem;
    // Runs only after the shape check has passed, so every cookie here already has the right field
    // types.
    const QJsonArray cookies = state.value(QLatin1String("cookies")).toArray();
    for (qsizetype i = 0; i < cookies.size(); ++i)
        if (Problem problem = cookie_problem(cookies.at(i).toObject(), QStringLiteral("cookies[%1]").arg(i))) return problem;
    return std::nullopt;
}

}  // namespace morvu_uploader_gui::core::use_cases
