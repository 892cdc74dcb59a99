#pragma once
// Selector texts built from caller text, escaped exactly as the official Python client does
// it, so that outside text can never change what a selector means.

#include <QString>

namespace playwright::detail {

// A JSON string literal as Python's json.dumps writes it (ASCII only: every character outside
// U+0020..U+007E escaped, astral characters as surrogate pairs).
QString json_quote(const QString& text);

// `"text"i` (contained, case-insensitive) or `"text"s` (exact).
QString escape_for_text_selector(const QString& text, bool exact);

// `"value"i` or `"value"s` with only `\` and `"` escaped.
QString escape_for_attribute_selector(const QString& value, bool exact);

// internal:role=<role>[name="<name>"i]
QString role_selector(const QString& role, const QString* name, bool exact);

// <selector> >> internal:has-text="<text>"i
QString with_has_text(const QString& selector, const QString& text);

}  // namespace playwright::detail
