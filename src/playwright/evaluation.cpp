// Evaluations in the page: an expression, a function over the matches of a locator, and a
// function tried until it answers a truthy value, whose value stays in the page as a handle.

#include "playwright/connection.h"
#include "playwright/playwright.h"
#include "playwright/serialized_value.h"

namespace playwright {
namespace {

// Every evaluation answer carries its result under "value" in the driver's serialized form, which
// is decoded here into JSON.
QJsonValue value_of(const QJsonObject& result) {
    return detail::parse_serialized_value(result.value(QLatin1String("value")));
}

}  // namespace

// Runs in the page's main frame, and the argument is serialized into the driver's form before it
// is sent.
QJsonValue Page::evaluate(const QString& expression, const QJsonValue& arg) const {
    return value_of(connection_->call(
        main_frame_guid_, QStringLiteral("evaluateExpression"),
        {{QStringLiteral("expression"), expression}, {QStringLiteral("arg"), detail::serialize_argument(arg)}}));
}

JSHandle Page::wait_for_function(const QString& expression, const QJsonValue& arg,
                                 const WaitForFunctionOptions& options) const {
    // An unset timeout sends kDefaultTimeout. pollingInterval is added only when given, so
    // otherwise the driver's own polling applies.
    QJsonObject params{{QStringLiteral("expression"), expression},
                       {QStringLiteral("arg"), detail::serialize_argument(arg)},
                       {QStringLiteral("timeout"), options.timeout.value_or(kDefaultTimeout)}};
    if (options.polling_interval) params.insert(QStringLiteral("pollingInterval"), *options.polling_interval);
    const QJsonObject result = connection_->call(main_frame_guid_, QStringLiteral("waitForFunction"), params);
    // The handle's id sits at result.handle.guid. An answer without it cannot become a JSHandle,
    // so it is reported as a broken connection.
    const QString handle = result.value(QLatin1String("handle")).toObject().value(QLatin1String("guid")).toString();
    if (handle.isEmpty()) throw Error(QStringLiteral("Playwright connection broken: the driver's answer names no handle"));
    return JSHandle(connection_, handle);
}

// Asks the driver for the handle's current value, which is decoded like an evaluation result.
QJsonValue JSHandle::json_value() const { return value_of(send(QStringLiteral("jsonValue"))); }

void JSHandle::dispose() const { send(QStringLiteral("dispose")); }

// The function is evaluated over the elements matching selector_ in the locator's frame, with the
// serialized argument.
QJsonValue Locator::evaluate_all(const QString& expression, const QJsonValue& arg) const {
    return value_of(connection_->call(frame_guid_, QStringLiteral("evalOnSelectorAll"),
                                      {{QStringLiteral("selector"), selector_},
                                       {QStringLiteral("expression"), expression},
                                       {QStringLiteral("arg"), detail::serialize_argument(arg)}}));
}

}  // namespace playwright
