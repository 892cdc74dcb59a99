#include "playwright/selectors.h"

namespace playwright::detail {

QString json_quote(const QString& text) {
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 2);
    out.append(QLatin1Char('"'));
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        switch (c) {
        case u'"': out.append(QLatin1String("\\\"")); continue;
        case u'\\': out.append(QLatin1String("\\\\")); continue;
        case u'\n': out.append(QLatin1String("\\n")); continue;
        case u'\r': out.append(QLatin1String("\\r")); continue;
        case u'\t': out.append(QLatin1String("\\t")); continue;
        case u'\b': out.append(QLatin1String("\\b")); continue;
        case u'\f': out.append(QLatin1String("\\f")); continue;
        default: break;
        }
        if (c >= 0x20 && c <= 0x7E) {
            out.append(ch);
        } else {
            out.append(QLatin1String("\\u"));
            for (int shift = 12; shift >= 0; shift -= 4) out.append(QLatin1Char(hex[(c >> shift) & 0xF]));
        }
    }
    out.append(QLatin1Char('"'));
    return out;
}

QString escape_for_text_selector(const QString& text, bool exact) {
    return json_quote(text) + (exact ? QLatin1Char('s') : QLatin1Char('i'));
}

QString escape_for_attribute_selector(const QString& value, bool exact) {
    QString escaped = value;
    // Backslashes are doubled before quotes are escaped, because the other order would double the
    // backslash just put in front of each quote.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("\""), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"') + (exact ? QLatin1Char('s') : QLatin1Char('i'));
}

QString role_selector(const QString& role, const QString* name, bool exact) {
    QString selector = QStringLiteral("internal:role=") + role;
    // A null name adds no name filter at all, while an empty name still yields [name=""i] or
    // [name=""s].
    if (name) selector += QStringLiteral("[name=") + escape_for_attribute_selector(*name, exact) + QLatin1Char(']');
    return selector;
}

QString with_has_text(const QString& selector, const QString& text) {
    // The text filter is always case-insensitive, whatever the caller needs.
    return selector + QStringLiteral(" >> internal:has-text=") + escape_for_text_selector(text, false);
}

}  // namespace playwright::detail
