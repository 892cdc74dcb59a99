#pragma once
// Text rules shared by the engine and the window: what counts as white space, trimming,
// blankness, lengths in code points and the full upper-case mapping.

#include <QString>
#include <QStringView>

namespace morvu_uploader_gui::text_rules {

// White space: general category Zs, or bidirectional class WS, B or S. This differs from
// QChar::isSpace() on U+001C..U+001F, which are white space here.
bool is_white_space(char32_t ch);

// Leading and trailing white space removed.
QString trim(QStringView text);

// Nothing left after trimming.
bool is_blank(QStringView text);

// Number of Unicode code points; a surrogate pair counts once.
qsizetype code_point_length(QStringView text);

// Full Unicode upper-case mapping (ß becomes SS).
QString upper(QStringView text);

}  // namespace morvu_uploader_gui::text_rules
