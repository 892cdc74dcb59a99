// The log view's appends and its bound.

#include "morvu_uploader_gui/gui/log_view.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace morvu_uploader_gui::gui {

namespace {

// Keeps the newest `keep` lines. With a QTextEdit every removal lays out all the lines left
// again, so Qt's block limit left in place (one line dropped per append) would make each append
// cost the whole view; in bulk that cost is spread over the lines between two drops. The limit
// is set only for the moment: it removes the lines in one edit and then compacts the document's
// text buffer, which a removal through a cursor leaves growing.
void drop_oldest_lines(QTextEdit& view, int keep, bool at_end) {
    QTextDocument* document = view.document();
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    const QTextBlock first_kept = document->findBlockByNumber(document->blockCount() - keep);
    const qreal dropped_height =
        layout->blockBoundingRect(first_kept).top() - layout->blockBoundingRect(document->firstBlock()).top();
    QScrollBar* scroll = view.verticalScrollBar();
    const int value = scroll->value();
    document->setMaximumBlockCount(keep);
    document->setMaximumBlockCount(0);
    if (!at_end) scroll->setValue(std::max(0, value - qRound(dropped_height)));
}

}  // namespace

QString shown_log_line(const QString& line) {
    if (line.size() <= kLogViewLineChars) return line;
    // Not between the two halves of a surrogate pair.
    const qsizetype cut = line[kLogViewLineChars].isLowSurrogate() ? kLogViewLineChars - 1 : kLogViewLineChars;
    return line.first(cut) +
           QStringLiteral(" …［表示はここまで: 全%1文字。全文はログファイル app.log にあります］").arg(line.size());
}

bool append_log_line(QTextEdit& view, const QString& line, const LogViewBound& bound) {
    const QString shown = shown_log_line(line);
    QTextDocument* document = view.document();
    QScrollBar* scroll = view.verticalScrollBar();
    const bool at_end = scroll->value() >= scroll->maximum();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    if (!document->isEmpty()) cursor.insertBlock();
    cursor.insertText(shown);
    if (document->blockCount() > bound.max_lines) drop_oldest_lines(view, bound.keep_lines, at_end);
    if (at_end) scroll->setValue(scroll->maximum());
    return shown.size() == line.size();
}

}  // namespace morvu_uploader_gui::gui
