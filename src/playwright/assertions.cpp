/*
 * Runs each locator assertion as one `expect` call to the driver, sent to the locator's frame, and
 * turns a non-matching answer into an AssertionError. The error text holds the message with the
 * expected text, the received value, the driver's error message and its call log. Each public
 * assertion only supplies the driver expression, any extra parameters and the message.
 */
#include "playwright/connection.h"
#include "playwright/playwright.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace playwright {
namespace {

// The received value as the Python client prints it: text as is, True/False, None.
QString render_received(const QJsonValue& received) {
    // The received value comes as a tagged object: "s" for text, "b" for a boolean, "n" for a
    // number, "v" for a special value. A missing value prints as None, and an unknown shape prints
    // as compact JSON.
    if (!received.isObject()) return QStringLiteral("None");
    const QJsonObject value = received.toObject();
    if (value.contains(QLatin1String("s"))) return value.value(QLatin1String("s")).toString();
    if (value.contains(QLatin1String("b")))
        return value.value(QLatin1String("b")).toBool() ? QStringLiteral("True") : QStringLiteral("False");
    // Seventeen significant digits let a double print back exactly; for example, 0.1 prints as
    // 0.10000000000000001.
    if (value.contains(QLatin1String("n"))) return QString::number(value.value(QLatin1String("n")).toDouble(), 'g', 17);
    if (value.contains(QLatin1String("v"))) {
        const QString special = value.value(QLatin1String("v")).toString();
        return special == QLatin1String("null") || special == QLatin1String("undefined") ? QStringLiteral("None") : special;
    }
    return QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact));
}

}  // namespace

void LocatorAssertions::expect_impl(const QString& expression, const QJsonObject& extra,
                                    const std::optional<QString>& expected, const QString& message,
                                    const AssertionOptions& options) const {
    QJsonObject params = extra;
    params.insert(QStringLiteral("selector"), locator_.selector_);
    params.insert(QStringLiteral("expression"), expression);
    // These assertions only check the positive form, so to_be_hidden asks for "to.be.hidden"
    // rather than negating visibility.
    params.insert(QStringLiteral("isNot"), false);
    // The connection reads this same timeout to set its own deadline for the answer: the timeout
    // plus a margin.
    params.insert(QStringLiteral("timeout"), options.timeout.value_or(kDefaultAssertionTimeout));
    const QJsonObject result = locator_.connection_->call(locator_.frame_guid_, QStringLiteral("expect"), params);
    // The driver answers a failed assertion as a normal result.
    if (result.value(QLatin1String("matches")).toBool()) return;

    // For example, a failing to_contain_text("Hi") starts with "Locator expected to contain text
    // 'Hi'", followed by the "Actual value:" line.
    QString text = expected ? message + QStringLiteral(" '") + *expected + QLatin1Char('\'') : message;
    text += QStringLiteral("\nActual value: ") + render_received(result.value(QLatin1String("received")));
    const QString error_message = result.value(QLatin1String("errorMessage")).toString();
    if (!error_message.isEmpty()) text += QLatin1Char('\n') + error_message;
    QStringList log;
    for (const QJsonValue& line : result.value(QLatin1String("log")).toArray()) log.append(line.toString());
    // The call log is appended even when the driver sent no log lines.
    text += QLatin1Char(' ') + format_call_log(log);
    throw AssertionError(text);
}

void LocatorAssertions::to_be_visible(const AssertionOptions& options) const {
    expect_impl(QStringLiteral("to.be.visible"), {}, std::nullopt, QStringLiteral("Locator expected to be visible"),
                options);
}

void LocatorAssertions::to_be_hidden(const AssertionOptions& options) const {
    expect_impl(QStringLiteral("to.be.hidden"), {}, std::nullopt, QStringLiteral("Locator expected to be hidden"), options);
}

void LocatorAssertions::to_contain_text(const QString& expected, const AssertionOptions& options) const {
    // This matches a substring after whitespace is collapsed, so "a  b" is found in "x a b y".
    const QJsonObject text{{QStringLiteral("string"), expected},
                           {QStringLiteral("matchSubstring"), true},
                           {QStringLiteral("normalizeWhiteSpace"), true}};
    expect_impl(QStringLiteral("to.have.text"), {{QStringLiteral("expectedText"), QJsonArray{text}}}, expected,
                QStringLiteral("Locator expected to contain text"), options);
}

}  // namespace playwright
