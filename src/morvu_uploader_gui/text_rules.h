#pragma once
// Text rules shared by the engine and the window: what counts as white space, trimming,
// blankness, lengths in code points, the full upper-case mapping, line splitting and the
// quoted literal that log lines show texts in.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace morvu_uploader_gui::text_rules {

// White space: general category Zs, or bidirectional class WS, B or S. This differs from
// QChar::isSpace() on U+001C..U+001F, which are white space here.
bool is_white_space(char32_t ch);

// Leading and trailing white space removed.
QString trim(QStringView text);

// The same as trim(), as a view into `text` (no copy).
QStringView trimmed_view(QStringView text);

// Nothing left after trimming.
bool is_blank(QStringView text);

// Number of Unicode code points; a surrogate pair counts once.
qsizetype code_point_length(QStringView text);

// The first `count` code points of `text` (all of it when it is shorter); a surrogate pair is
// never cut in half.
QStringView left_code_points(QStringView text, qsizetype count);

// Full Unicode upper-case mapping (ß becomes SS).
QString upper(QStringView text);

// upper(text) == upper_text, without building the upper-cased text when `text` is ASCII.
bool upper_equals(QStringView text, QStringView upper_text);

// True at every line boundary: LF, VT, FF, CR, U+001C..U+001E, U+0085, U+2028, U+2029.
bool is_line_boundary(char32_t ch);

// The lines of `text`, split at every line boundary (CR LF counts as one). The boundaries are
// dropped; a boundary at the very end yields no empty last line, and an empty text no line.
QStringList split_lines(QStringView text);

// Printable: every character except control and format characters, surrogates, private-use
// and unassigned code points, and the separators other than the ASCII blank (U+00A0 and
// U+3000 are not printable). QChar::isPrint() differs on the separators.
bool is_printable(char32_t ch);

// `text` as a quoted literal: single quotes, or double quotes when it holds a single quote and
// no double quote. Backslash and the enclosing quote are escaped, a tab is \t and every other
// character that is not printable becomes \xhh, \uhhhh or \Uhhhhhhhh (lower-case digits).
QString quoted_literal(QStringView text);

}  // namespace morvu_uploader_gui::text_rules
