#include "morvu_uploader_gui/gui/long_message_box.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStringView>
#include <QStyle>
#include <QtMath>

#include <algorithm>

namespace morvu_uploader_gui::gui {

namespace {

// A line longer than this is shown as several: the view lays out only the lines it shows, but
// each of them whole, and wrapping one line costs more than its length once it has no place to
// break (a file-name cell of megabytes).
constexpr qsizetype kShownLineChars = 1000;

// `text` with a line feed after every kShownLineChars characters of a longer line (never
// between the two halves of a surrogate pair); `text` itself when no line is that long.
QString with_long_lines_broken(const QString& text) {
    bool any_long = false;
    for (qsizetype start = 0; start <= text.size() && !any_long;) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) end = text.size();
        any_long = end - start > kShownLineChars;
        start = end + 1;
    }
    if (!any_long) return text;
    QString broken;
    broken.reserve(text.size() + text.size() / kShownLineChars + 1);
    qsizetype run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n') {
            run = 0;
        } else if (run >= kShownLineChars && !c.isLowSurrogate()) {
            broken += u'\n';
            run = 0;
        }
        broken += c;
        if (c != u'\n') ++run;
    }
    return broken;
}

struct ViewSize {
    int width;
    int height;
};

// The size of the view that shows `text` whole, wrapped at `max_width`, and at most
// `max_height` tall; a taller text scrolls. Only the lines that can fit are looked at, and of
// each only its first kMeasuredChars (the rest of a longer line is reckoned at their width).
ViewSize view_size_for(const QPlainTextEdit& view, const QString& text, int max_width, int max_height) {
    constexpr qsizetype kMeasuredChars = 200;
    const QFontMetrics metrics(view.font());
    const int bar = view.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &view);
    // The frame and the document's margin on both sides, and the room a wrapped line leaves.
    const int chrome = 2 * view.frameWidth() + 2 * qCeil(view.document()->documentMargin()) + 2;
    const int line_height = metrics.lineSpacing();
    const int max_lines = std::max(1, (max_height - chrome) / line_height);
    const int max_text_width = std::max(1, max_width - chrome - bar);

    // More lines than fit: as large as the box lets it be, nothing measured.
    qsizetype lines = 1;
    for (qsizetype at = text.indexOf(u'\n'); at >= 0 && lines <= max_lines; at = text.indexOf(u'\n', at + 1)) ++lines;
    if (lines > max_lines) return {max_width, max_height};

    QList<qreal> widths;
    qreal widest = 0;
    for (qsizetype start = 0; start <= text.size();) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) end = text.size();
        const qsizetype length = end - start;
        const qsizetype measured = std::min(length, kMeasuredChars);
        const qreal width = metrics.horizontalAdvance(QStringView(text).sliced(start, measured).toString());
        widths << (measured < length ? width * static_cast<qreal>(length) / static_cast<qreal>(measured) : width);
        widest = std::max(widest, widths.last());
        start = end + 1;
    }
    const int text_width = std::clamp(qCeil(widest), 1, max_text_width);
    qsizetype rows = 0;
    for (const qreal line_width : widths) rows += std::max(1, qCeil(line_width / text_width));
    if (rows > max_lines) return {max_width, max_height};
    return {text_width + chrome + bar, static_cast<int>(rows) * line_height + chrome};
}

// Puts the view where the box's own text label was. The box sizes itself from its layout's
// minimum when it is shown, so the view's minimum size is what it will get. False, and nothing
// changed, for a box laid out otherwise than this Qt's.
bool show_text_in_view(QMessageBox& box, const QString& text, int max_width, int max_height) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    const int index = grid && label ? grid->indexOf(label) : -1;
    if (index < 0) return false;
    int row = 0;
    int column = 0;
    int row_span = 0;
    int column_span = 0;
    grid->getItemPosition(index, &row, &column, &row_span, &column_span);

    auto* view = new QPlainTextEdit(&box);
    view->setObjectName(QStringLiteral("messageTextView"));
    view->setReadOnly(true);
    view->setFrameShape(QFrame::NoFrame);
    // The view paints the box's own background, as the label did.
    view->viewport()->setAutoFillBackground(false);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QString shown = with_long_lines_broken(text);
    view->setPlainText(shown);
    const ViewSize size = view_size_for(*view, shown, max_width, max_height);
    view->setMinimumSize(size.width, size.height);

    grid->removeWidget(label);
    label->hide();
    grid->addWidget(view, row, column, row_span, column_span);
    return true;
}

}  // namespace

std::unique_ptr<QMessageBox> make_long_warning(QWidget* parent, const QString& title, const QString& text) {
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, title, QString(), QMessageBox::Ok, parent);
    // The box's own label stays empty and hidden: given the text, it would build a second,
    // fully laid out copy of it (it is selectable with the mouse).
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::Ok);
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    // The box's own width limit for its text, and room above and below the text for the title
    // bar, the icon's row spacing and the buttons.
    const int max_width = std::min(available.width() / 2, 500);
    if (!show_text_in_view(*box, text, max_width, std::max(available.height() * 2 / 3, 100))) box->setText(text);
    return box;
}

void show_long_warning(QWidget* parent, const QString& title, const QString& text) {
    make_long_warning(parent, title, text)->exec();
}

}  // namespace morvu_uploader_gui::gui
