/*
 * Parses one driver message body, returning nullopt both for malformed JSON and for valid JSON
 * whose top level is not an object.
 */
#include "playwright/transport.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace playwright::detail {

std::optional<QJsonObject> parse_message(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

}  // namespace playwright::detail
