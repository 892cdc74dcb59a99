// Values to and from the driver's serialized form.

#include "playwright/errors.h"
#include "playwright/serialized_value.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>

using playwright::detail::parse_serialized_value;
using playwright::detail::serialize_argument;
using playwright::detail::serialize_value;

namespace {

// Wraps the text in brackets so that bare scalars such as 1.5 or false, which QJsonDocument cannot
// parse on their own, come back as element 0; text that does not parse gives an undefined value.
QJsonValue json(const char* text) { return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0); }

// QJsonDocument holds only arrays or objects, so the value is put in a one-element array; the
// compact text also serves as a readable failure message.
QString compact(const QJsonValue& value) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

}  // namespace

TEST(SerializedValue, ResultsReadAsJson) {
    const struct {
        const char* serialized;
        const char* expected;
    } cases[] = {
        {R"({"n": 1.5})", "1.5"},
        {R"({"s": "夜桜 \u0000 \ud800"})", R"("夜桜 \u0000 \ud800")"},
        {R"({"b": false})", "false"},
        {R"({"v": "null"})", "null"},
        {R"({"v": "undefined"})", "null"},
        {R"({"d": "2025-03-01T14:23:05.000Z"})", R"("2025-03-01T14:23:05.000Z")"},
        {R"({"bi": "12345678901234567890"})", R"("12345678901234567890")"},
        {R"({"a": [{"n": 1}, {"a": [], "id": 2}], "id": 1})", "[1,[]]"},
        {R"({"o": [{"k": "id", "v": {"a": [{"n": 57}, {"n": 0}], "id": 2}}, {"k": "ok", "v": {"b": true}}], "id": 1})",
         R"({"id":[57,0],"ok":true})"},
        // The same array twice: the second time by reference.
        {R"({"a": [{"a": [{"n": 7}], "id": 2}, {"ref": 2}], "id": 1})", "[[7],[7]]"},
    };
    // The id fields only label arrays and objects for later ref entries and never reach the
    // result. In the last case the ref to id 2 repeats that array's contents, giving [[7],[7]].
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serialized);
        EXPECT_EQ(compact(parse_serialized_value(json(c.serialized))), compact(json(c.expected)));
    }
    // Lone surrogates and U+0000 stay exactly as sent.
    const QString text = parse_serialized_value(json(R"({"s": "a\u0000\ud800"})")).toString();
    EXPECT_EQ(text.size(), 3);
    EXPECT_EQ(text.at(2).unicode(), 0xd800);

    // NaN never equals itself, so it is checked with isnan.
    EXPECT_TRUE(std::isnan(parse_serialized_value(json(R"({"v": "NaN"})")).toDouble()));
    EXPECT_EQ(parse_serialized_value(json(R"({"v": "-Infinity"})")).toDouble(), -INFINITY);
    // -0 compares equal to 0.0, so this shows only that it reads as zero.
    EXPECT_EQ(parse_serialized_value(json(R"({"v": "-0"})")).toDouble(), 0.0);
}

TEST(SerializedValue, WhatJsonCannotHoldIsRefused) {
    // In order: an array whose element refers to that same array, an error, a typed array, a
    // handle, and an object with no known key.
    for (const char* serialized : {
             R"({"a": [{"ref": 1}], "id": 1})",
             R"({"e": {"m": "boom", "n": "Error", "s": "Error: boom"}})",
             R"({"ta": {"b": "AAA=", "k": "ui8"}})",
             R"({"h": 0})",
             R"({})",
         }) {
        SCOPED_TRACE(serialized);
        EXPECT_THROW(parse_serialized_value(json(serialized)), playwright::Error);
    }
    // Nesting past any sensible result.
    QJsonObject deep{{QStringLiteral("n"), 1}};
    // Each pass wraps the last value in a one-element array, leaving 2000 array levels above the
    // number.
    for (int i = 0; i < 2000; ++i) deep = QJsonObject{{QStringLiteral("a"), QJsonArray{deep}}};
    EXPECT_THROW(parse_serialized_value(deep), playwright::Error);
}

TEST(SerializedValue, ArgumentsTravelInTheDriversForm) {
    const struct {
        QJsonValue value;
        const char* expected;
    } cases[] = {
        {QJsonValue(QJsonValue::Undefined), R"({"v":"undefined"})"},
        {QJsonValue(QJsonValue::Null), R"({"v":"null"})"},
        {true, R"({"b":true})"},
        {42, R"({"n":42})"},
        {std::nan(""), R"({"v":"NaN"})"},
        {QStringLiteral("夜桜"), R"({"s":"夜桜"})"},
        {QJsonArray{1, QStringLiteral("x")}, R"({"a":[{"n":1},{"s":"x"}]})"},
        {QJsonObject{{QStringLiteral("name"), QStringLiteral("a.png")}, {QStringLiteral("ids"), QJsonArray{}}},
         R"({"o":[{"k":"ids","v":{"a":[]}},{"k":"name","v":{"s":"a.png"}}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // Object entries come out with sorted keys (ids before name), as QJsonObject keeps its
        // keys ordered.
        EXPECT_EQ(QString::fromUtf8(QJsonDocument(serialize_value(c.value)).toJson(QJsonDocument::Compact)),
                  QString::fromUtf8(c.expected));
    }
    // An argument is the serialized value plus a handles list, empty here because a number holds
    // no handles.
    EXPECT_EQ(QString::fromUtf8(QJsonDocument(serialize_argument(7)).toJson(QJsonDocument::Compact)),
              QStringLiteral(R"({"handles":[],"value":{"n":7}})"));
}
