#include "morvu_uploader_gui/gui/long_message_box.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace morvu_uploader_gui::gui {

namespace {

// Moves the box's text label into a scroll area as tall as the text, at most `max_height`.
// The box sizes itself from its layout's minimum when it is shown, so the scroll area's minimum
// size is what it will get. A box laid out otherwise than this Qt's is left as it is.
void let_text_scroll(QMessageBox& box, int max_width, int max_height) {
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    const int index = grid && label ? grid->indexOf(label) : -1;
    if (index < 0) return;
    int row = 0;
    int column = 0;
    int row_span = 0;
    int column_span = 0;
    grid->getItemPosition(index, &row, &column, &row_span, &column_span);

    label->setWordWrap(false);
    const bool wraps = label->sizeHint().width() > max_width;
    label->setWordWrap(wraps);
    const int width = wraps ? max_width : label->sizeHint().width();
    const int height = wraps ? label->heightForWidth(width) : label->sizeHint().height();

    auto* scroll = new QScrollArea(&box);
    scroll->setObjectName(QStringLiteral("messageScrollArea"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    grid->removeWidget(label);
    scroll->setWidget(label);
    if (height <= max_height) {
        scroll->setMinimumSize(width, height);
    } else {
        // The label keeps its width beside the scroll bar.
        const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
        scroll->setMinimumSize(width + bar, max_height);
    }
    grid->addWidget(scroll, row, column, row_span, column_span);
}

}  // namespace

void show_long_warning(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setDefaultButton(QMessageBox::Ok);
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    // The box's own width limit for its text, and room above and below the text for the title
    // bar, the icon's row spacing and the buttons.
    const int max_width = std::min(available.width() / 2, 500);
    let_text_scroll(box, max_width, std::max(available.height() * 2 / 3, 100));
    box.exec();
}

}  // namespace morvu_uploader_gui::gui
