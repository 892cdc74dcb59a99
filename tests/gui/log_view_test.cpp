// The log view's bound on a view of its own (small bounds, so the drops are many and cheap),
// and on the window's view with the bound it ships with.

#include "gui/window_access.h"
#include "gui/window_test.h"
#include "morvu_uploader_gui/gui/log_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <gtest/gtest.h>

using morvu_uploader_gui::gui::append_log_line;
using morvu_uploader_gui::gui::kLogViewBound;
using morvu_uploader_gui::gui::LogViewBound;

namespace {

QStringList numbered(int from, int to) {
    QStringList lines;
    for (int i = from; i <= to; ++i) lines << QStringLiteral("line %1").arg(i);
    return lines;
}

QStringList shown(const QTextEdit& view) { return view.toPlainText().split(u'\n'); }

// The first line the viewport shows at its top.
QString top_line(const QTextEdit& view) { return view.cursorForPosition(QPoint(1, 1)).block().text(); }

}  // namespace

TEST(LogView, PastItsBoundTheViewDropsTheOldestLinesAtOnceAndKeepsTheNewestInOrder) {
    QTextEdit view;
    const LogViewBound bound{.max_lines = 10, .keep_lines = 6};
    // Each count the view holds after the n-th line: it grows to 10, the 11th leaves 6, and so on.
    for (int n = 1; n <= 31; ++n) {
        SCOPED_TRACE(n);
        append_log_line(view, QStringLiteral("line %1").arg(n), bound);
        const int count = n <= 10 ? n : 6 + (n - 11) % 5;
        EXPECT_EQ(shown(view), numbered(n - count + 1, n));
    }
    // Text stays plain text across a drop.
    append_log_line(view, QStringLiteral("<b>not bold</b>"), bound);
    EXPECT_EQ(shown(view).last(), QStringLiteral("<b>not bold</b>"));
}

TEST(LogView, ADropKeepsAReaderScrolledBackOnTheSameLinesAndAFollowerAtTheEnd) {
    QTextEdit view;
    view.setReadOnly(true);
    view.resize(400, 200);
    view.show();
    const LogViewBound bound{.max_lines = 300, .keep_lines = 200};
    for (int i = 1; i <= 300; ++i) append_log_line(view, QStringLiteral("line %1").arg(i), bound);
    QApplication::processEvents();
    QScrollBar* scroll = view.verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), scroll->maximum());

    // Following the end: the drop leaves the view at the end.
    append_log_line(view, QStringLiteral("line 301"), bound);
    QApplication::processEvents();
    EXPECT_EQ(shown(view).size(), 200);
    EXPECT_EQ(scroll->value(), scroll->maximum());

    // Scrolled back to a line that stays: the same line is still at the top after the drop.
    for (int i = 302; i <= 401; ++i) append_log_line(view, QStringLiteral("line %1").arg(i), bound);
    QApplication::processEvents();
    const QTextBlock reading = view.document()->findBlockByNumber(150);
    scroll->setValue(qRound(view.document()->documentLayout()->blockBoundingRect(reading).top()));
    ASSERT_EQ(top_line(view), QStringLiteral("line 252"));
    append_log_line(view, QStringLiteral("line 402"), bound);
    QApplication::processEvents();
    EXPECT_EQ(shown(view).first(), QStringLiteral("line 203"));
    EXPECT_EQ(top_line(view), QStringLiteral("line 252"));

    // Scrolled back to a line that goes: the view shows the oldest line left.
    for (int i = 403; i <= 502; ++i) append_log_line(view, QStringLiteral("line %1").arg(i), bound);
    scroll->setValue(0);
    append_log_line(view, QStringLiteral("line 503"), bound);
    QApplication::processEvents();
    EXPECT_EQ(scroll->value(), 0);
    EXPECT_EQ(top_line(view), QStringLiteral("line 304"));
}

TEST(LogView, ALineLongerThanTheViewShowsIsCutWithAMarkSayingHowLongItWas) {
    const qsizetype limit = morvu_uploader_gui::gui::kLogViewLineChars;
    const QString pair = QStringLiteral("\U0001F5FB");  // one character, two code units
    const struct {
        const char* name;
        QString line;
        QString kept;  // the line's beginning that is shown; the whole line when it is not cut
    } cases[] = {
        {"at the limit", QString(limit, u'a'), QString(limit, u'a')},
        {"one past the limit", QString(limit + 1, u'a'), QString(limit, u'a')},
        {"megabytes", QString(4 * 1024 * 1024, u'a'), QString(limit, u'a')},
        // The cut never separates the two halves of a character.
        {"a pair across the limit", QString(limit - 1, u'a') + pair + QStringLiteral("bc"), QString(limit - 1, u'a')},
        {"a pair before the limit", QString(limit - 2, u'a') + pair + QStringLiteral("bc"), QString(limit - 2, u'a') + pair},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextEdit view;
        const bool whole = append_log_line(view, c.line);
        const QString shown_text = view.toPlainText();
        EXPECT_EQ(whole, c.kept.size() == c.line.size());
        if (whole) {
            EXPECT_EQ(shown_text, c.line);
            continue;
        }
        ASSERT_TRUE(shown_text.startsWith(c.kept));
        EXPECT_EQ(
            shown_text.sliced(c.kept.size()),
            QStringLiteral(" …［表示はここまで: 全%1文字。全文はログファイル app.log にあります］").arg(c.line.size()));
        EXPECT_EQ(view.document()->blockCount(), 1);
    }
}

class LogViewOfTheWindow : public gui_test::WindowTest {};

// The view shows a long line's beginning; the application log keeps all of it.
TEST_F(LogViewOfTheWindow, ALineCutForTheViewIsKeptWholeInTheApplicationLog) {
    const auto window = make_window();
    const QString long_line = QStringLiteral(" - E2012: 画像ファイルが見つかりません (row=2): ") +
                              QString(1024 * 1024, u'x') + QStringLiteral(".png");
    access(*window).append_log(QStringLiteral("short line"));
    access(*window).append_log(long_line);
    const QStringList messages = log_view_messages(*window);
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages[1], QStringLiteral("short line"));
    EXPECT_TRUE(messages[2].startsWith(long_line.first(morvu_uploader_gui::gui::kLogViewLineChars - 11)));
    EXPECT_LT(messages[2].size(), morvu_uploader_gui::gui::kLogViewLineChars + 100);
    // Only the cut line is recorded, once, whole.
    EXPECT_EQ(records().sliced(1), QStringList{QStringLiteral("INFO|ログ表示で省略した行の全文: ") + long_line});
}

TEST_F(LogViewOfTheWindow, KeepsTheNewestLinesOnceTheBoundIsPassed) {
    const auto window = make_window();
    // The first line is the window's own; the line that passes the bound drops the oldest.
    for (int i = 2; i <= kLogViewBound.max_lines + 1; ++i) access(*window).append_log(QStringLiteral("line %1").arg(i));
    const QStringList messages = log_view_messages(*window);
    ASSERT_EQ(messages.size(), kLogViewBound.keep_lines);
    EXPECT_EQ(messages.first(), QStringLiteral("line %1").arg(kLogViewBound.max_lines + 2 - kLogViewBound.keep_lines));
    EXPECT_EQ(messages.last(), QStringLiteral("line %1").arg(kLogViewBound.max_lines + 1));
}
