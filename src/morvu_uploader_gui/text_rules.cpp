#include "morvu_uploader_gui/text_rules.h"

#include <QChar>

namespace morvu_uploader_gui::text_rules {

bool is_white_space(char32_t ch) {
    if (QChar::category(ch) == QChar::Separator_Space) return true;
    switch (QChar::direction(ch)) {
    case QChar::DirWS:
    case QChar::DirB:
    case QChar::DirS:
        return true;
    default:
        return false;
    }
}

QString trim(QStringView text) {
    // Every white-space character lies in the Basic Multilingual Plane, so a UTF-16 unit
    // test is exact: surrogates are never white space.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_white_space(text[begin].unicode())) ++begin;
    while (end > begin && is_white_space(text[end - 1].unicode())) --end;
    return text.sliced(begin, end - begin).toString();
}

bool is_blank(QStringView text) {
    for (const QChar ch : text) {
        if (!is_white_space(ch.unicode())) return false;
    }
    return true;
}

qsizetype code_point_length(QStringView text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

QString upper(QStringView text) { return text.toString().toUpper(); }

}  // namespace morvu_uploader_gui::text_rules
