/*
 * Converts between QJsonValue and the driver's tagged value form. serialize_value walks a JSON
 * value recursively and tags each node by its type. parse_serialized_value hands the tree to a
 * fresh Parser, which checks the tag keys in a fixed order and recurses into arrays and objects
 * with a depth count. The Parser records each finished array or object under its id, so a later
 * ref returns a copy of it. One Parser serves one parse, so ids never carry over between results.
 */
#include "playwright/serialized_value.h"

#include "playwright/errors.h"

#include <QHash>
#include <QJsonArray>

#include <cmath>
#include <limits>

namespace playwright::detail {
namespace {

// Nesting beyond this is no result a page sends on purpose; refusing it keeps the recursion
// off the end of the stack.
constexpr int kMaxDepth = 1000;

// A refusal ends the whole parse; no partial value is returned.
[[noreturn]] void refuse(const QString& what) {
    throw Error(QStringLiteral("The page's value cannot be read as JSON: %1").arg(what));
}

class Parser {
public:
    QJsonValue parse(const QJsonValue& serialized, int depth) {
        // Depth is 0 at the top and grows by one per array or object level, so a node 1001 levels
        // down is refused before its items are read.
        if (depth > kMaxDepth) refuse(QStringLiteral("it is nested too deeply"));
        const QJsonObject value = serialized.toObject();
        if (value.contains(QLatin1String("n"))) return value.value(QLatin1String("n")).toDouble();
        if (value.contains(QLatin1String("s"))) return value.value(QLatin1String("s")).toString();
        if (value.contains(QLatin1String("b"))) return value.value(QLatin1String("b")).toBool();
        if (value.contains(QLatin1String("v"))) return special(value.value(QLatin1String("v")).toString());
        // Dates, URLs and big integers keep only their text, so they come back as plain JSON
        // strings, indistinguishable from an s value.
        for (const char* text_kind : {"d", "u", "bi"})
            if (value.contains(QLatin1String(text_kind))) return value.value(QLatin1String(text_kind)).toString();
        if (value.contains(QLatin1String("ref"))) {
            const int ref = value.value(QLatin1String("ref")).toInt();
            const auto done = done_.constFind(ref);
            // remember runs only after all the items are parsed, so a ref inside the array or
            // object it points to finds nothing and is refused as a cycle.
            if (done == done_.cend()) refuse(QStringLiteral("it contains itself"));
            return *done;
        }
        if (value.contains(QLatin1String("a"))) {
            QJsonArray array;
            for (const QJsonValue& item : value.value(QLatin1String("a")).toArray()) array.append(parse(item, depth + 1));
            remember(value, array);
            return array;
        }
        if (value.contains(QLatin1String("o"))) {
            QJsonObject object;
            for (const QJsonValue& entry : value.value(QLatin1String("o")).toArray()) {
                const QJsonObject pair = entry.toObject();
                // With a duplicate key the later value wins, because QJsonObject::insert replaces.
                object.insert(pair.value(QLatin1String("k")).toString(), parse(pair.value(QLatin1String("v")), depth + 1));
            }
            remember(value, object);
            return object;
        }
        if (value.contains(QLatin1String("e"))) refuse(QStringLiteral("it is an error object"));
        if (value.contains(QLatin1String("ta"))) refuse(QStringLiteral("it is a typed array"));
        if (value.contains(QLatin1String("h"))) refuse(QStringLiteral("it is a handle"));
        refuse(QStringLiteral("its kind is unknown"));
    }

private:
    static QJsonValue special(const QString& kind) {
        if (kind == QLatin1String("NaN")) return std::numeric_limits<double>::quiet_NaN();
        if (kind == QLatin1String("Infinity")) return std::numeric_limits<double>::infinity();
        if (kind == QLatin1String("-Infinity")) return -std::numeric_limits<double>::infinity();
        // QJsonValue keeps no sign of zero.
        if (kind == QLatin1String("-0")) return 0;
        // Any other word under v, including null, undefined and unknown words, becomes Null.
        return QJsonValue::Null;  // null, undefined
    }

    void remember(const QJsonObject& serialized, const QJsonValue& value) {
        const QJsonValue id = serialized.value(QLatin1String("id"));
        // A missing or non-numeric id leaves the value unregistered, and a later ref to it is
        // refused.
        if (id.isDouble()) done_.insert(id.toInt(), value);
    }

    QHash<int, QJsonValue> done_;
};

}  // namespace

QJsonObject serialize_value(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null: return {{QStringLiteral("v"), QStringLiteral("null")}};
    case QJsonValue::Undefined: return {{QStringLiteral("v"), QStringLiteral("undefined")}};
    case QJsonValue::Bool: return {{QStringLiteral("b"), value.toBool()}};
    case QJsonValue::String: return {{QStringLiteral("s"), value.toString()}};
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // NaN and the infinities have no JSON number form, so they travel as v words that
        // Parser::special turns back into doubles.
        if (std::isnan(number)) return {{QStringLiteral("v"), QStringLiteral("NaN")}};
        if (std::isinf(number))
            return {{QStringLiteral("v"), number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity")}};
        return {{QStringLiteral("n"), number}};
    }
    case QJsonValue::Array: {
        QJsonArray items;
        for (const QJsonValue& item : value.toArray()) items.append(serialize_value(item));
        return {{QStringLiteral("a"), items}};
    }
    case QJsonValue::Object: {
        QJsonArray entries;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            entries.append(QJsonObject{{QStringLiteral("k"), it.key()}, {QStringLiteral("v"), serialize_value(it.value())}});
        return {{QStringLiteral("o"), entries}};
    }
    }
    // Reached only if type() returns a value that none of the cases names.
    return {{QStringLiteral("v"), QStringLiteral("undefined")}};
}

QJsonObject serialize_argument(const QJsonValue& value) {
    // handles is always empty, so the value can carry no handle references.
    return {{QStringLiteral("value"), serialize_value(value)}, {QStringLiteral("handles"), QJsonArray()}};
}

QJsonValue parse_serialized_value(const QJsonValue& serialized) { return Parser().parse(serialized, 0); }

}  // namespace playwright::detail
