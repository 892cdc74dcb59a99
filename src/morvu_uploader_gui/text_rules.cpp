/*
 * Implements the shared text rules on UTF-16 views. White space is tested by an ASCII check, a bit
 * table built once for the rest of the Basic Multilingual Plane, or a direct lookup above it.
 * Trimming and blankness rest on that test. Code-point counting and cutting keep surrogate pairs
 * whole, and upper_equals has an ASCII shortcut. split_lines uses is_line_boundary, and
 * quoted_literal escapes whatever is_printable rejects.
 */
#include "morvu_uploader_gui/text_rules.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace morvu_uploader_gui::text_rules {

namespace {

bool is_unicode_white_space(char32_t ch) {
    if (QChar::category(ch) == QChar::Separator_Space) return true;
    switch (QChar::direction(ch)) {
    case QChar::DirWS:
    case QChar::DirB:
    case QChar::DirS: return true;
    default: return false;
    }
}

// The answer for every character of the Basic Multilingual Plane, taken once from the same
// tables: a Japanese cell's ends are tested for every row, and a bit costs less than two
// table look-ups.
class BmpWhiteSpace {
public:
    BmpWhiteSpace() {
        // Starts at 0x80 because is_white_space answers ASCII itself. The table has 1024 words;
        // U+3000, which is Zs, sets bit 0 of word 192.
        for (char32_t ch = 0x80; ch < 0x10000; ++ch) {
            if (is_unicode_white_space(ch)) bits_[ch / 64] |= std::uint64_t{1} << (ch % 64);
        }
    }
    // Precondition: ch < 0x10000, or the word index leaves the array.
    bool contains(char32_t ch) const { return (bits_[ch / 64] >> (ch % 64)) & 1; }

private:
    std::array<std::uint64_t, 0x10000 / 64> bits_{};
};

}  // namespace

bool is_white_space(char32_t ch) {
    // Most text here is ASCII: tab to CR, U+001C..U+001F and the blank.
    if (ch < 0x80) return ch == U' ' || (ch >= 0x09 && ch <= 0x0d) || (ch >= 0x1c && ch <= 0x1f);
    // Characters above the plane are looked up directly each time.
    if (ch >= 0x10000) return is_unicode_white_space(ch);
    // Built on the first non-ASCII lookup of the plane; C++ initialises a function-local static
    // only once, even across threads.
    static const BmpWhiteSpace bmp;
    return bmp.contains(ch);
}

QStringView trimmed_view(QStringView text) {
    // Every white-space character lies in the Basic Multilingual Plane, so a UTF-16 unit
    // test is exact: surrogates are never white space.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_white_space(text[begin].unicode())) ++begin;
    while (end > begin && is_white_space(text[end - 1].unicode())) --end;
    // An all-white-space text gives an empty view.
    return text.sliced(begin, end - begin);
}

QString trim(QStringView text) { return trimmed_view(text).toString(); }

// An empty text counts as blank. Each UTF-16 unit is tested alone, and a surrogate half is never
// white space.
bool is_blank(QStringView text) {
    for (const QChar ch : text) {
        if (!is_white_space(ch.unicode())) return false;
    }
    return true;
}

namespace {
// Precondition: i < text.size(). A high surrogate at the end or before anything but a low
// surrogate stands alone.
bool is_pair_at(QStringView text, qsizetype i) {
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
}
}  // namespace

// "a😀" has three units but two code points; an unpaired surrogate counts as one.
qsizetype code_point_length(QStringView text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (is_pair_at(text, i)) ++i;
        ++count;
    }
    return count;
}

QStringView left_code_points(QStringView text, qsizetype count) {
    qsizetype i = 0;
    // For "😀b" with count 1 the loop steps over two units, so the view is the whole emoji.
    for (qsizetype taken = 0; taken < count && i < text.size(); ++taken) i += is_pair_at(text, i) ? 2 : 1;
    return text.first(i);
}

QString upper(QStringView text) { return text.toString().toUpper(); }

bool upper_equals(QStringView text, QStringView upper_text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.unicode() < 0x80; });
    // A full mapping can change the length (ß becomes SS), so non-ASCII text is upper-cased whole.
    // ASCII text keeps its length, so sizes are compared first.
    if (!ascii) return upper(text) == upper_text;
    if (text.size() != upper_text.size()) return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t ch = text[i].unicode();
        if (ch >= u'a' && ch <= u'z') ch -= u'a' - u'A';
        if (ch != upper_text[i].unicode()) return false;
    }
    return true;
}

bool is_line_boundary(char32_t ch) {
    switch (ch) {
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case U'\x1c':
    case U'\x1d':
    case U'\x1e':
    case U'\x85':
    case U'\u2028':
    case U'\u2029': return true;
    default: return false;
    }
}

QStringList split_lines(QStringView text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!is_line_boundary(text[i].unicode())) continue;
        lines.append(text.sliced(start, i - start).toString());
        // CR directly followed by LF is skipped as one boundary: "a\r\nb" gives "a" and "b", while
        // "a\n\nb" gives "a", "" and "b".
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    // Text after the last boundary forms the last line; a boundary at the very end leaves nothing
    // to add.
    if (start < text.size()) lines.append(text.sliced(start).toString());
    return lines;
}

bool is_printable(char32_t ch) {
    // Tested first because the blank is Separator_Space, which the switch rejects.
    if (ch == U' ') return true;
    switch (QChar::category(ch)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_PrivateUse:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return false;
    default: return true;
    }
}

namespace {
void append_hex_escape(QString& out, char32_t ch) {
    const auto [letter, width] = ch <= 0xff ? std::pair{u'x', 2} : ch <= 0xffff ? std::pair{u'u', 4} : std::pair{u'U', 8};
    out += u'\\';
    out += letter;
    out += QString::number(static_cast<uint>(ch), 16).rightJustified(width, u'0');
}
}  // namespace

QString quoted_literal(QStringView text) {
    // "it's" is quoted as "it's". A text holding both quote characters keeps single quotes and
    // escapes each ' inside.
    const bool use_double = text.contains(u'\'') && !text.contains(u'"');
    const QChar quote = use_double ? u'"' : u'\'';
    QString out;
    out.reserve(text.size() + 2);
    out += quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t ch = text[i].unicode();
        if (is_pair_at(text, i)) {
            ch = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (ch == U'\\' || ch == quote.unicode()) {
            out += u'\\';
            out += QChar(ch);
        } else if (ch == U'\t') {
            out += QStringLiteral("\\t");
        } else if (!is_printable(ch)) {
            append_hex_escape(out, ch);
        } else {
            out += QString::fromUcs4(&ch, 1);
        }
    }
    out += quote;
    return out;
}

}  // namespace morvu_uploader_gui::text_rules
