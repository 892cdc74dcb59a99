#pragma once
// Values crossing into and out of the page: the driver's serialized form (`{"n": 1}`,
// `{"s": "text"}`, `{"a": [...]}`, `{"o": [{"k": .., "v": ..}]}`, `{"v": "null"}`, ...) to and
// from JSON values. Texts go both ways unchanged, but the driver makes every text it sends
// well formed: a lone surrogate in the page comes back as U+FFFD. Whoever must compare texts
// exactly compares them in the page, or has the page send their code units.

#include <QJsonObject>
#include <QJsonValue>

namespace playwright::detail {

// A JSON value in the driver's serialized form; Undefined becomes `undefined`.
QJsonObject serialize_value(const QJsonValue& value);

// An evaluation's argument: the value and no handles.
QJsonObject serialize_argument(const QJsonValue& value);

// The JSON value of a serialized result: `undefined` and `null` become Null, NaN and the
// infinities stay doubles, -0 is 0 (JSON values keep no sign of zero), dates, URLs and big integers become their text, and a
// value reached twice is copied. Throws playwright::Error for what JSON cannot hold: a value
// that contains itself, an error object, a typed array or a handle.
QJsonValue parse_serialized_value(const QJsonValue& serialized);

}  // namespace playwright::detail
