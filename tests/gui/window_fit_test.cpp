// The window on a 14-inch laptop's screen, 1366x768 at 125 % (this suite's own X server and
// Qt's scale factor): the whole window and the pre-run check's report of 10,000 problems fit
// the screen with every control in reach. Each test leaves a picture of the screen in
// MORVU_SCREENSHOT_DIR for a person to look at.

#include "gui/modal_boxes.h"
#include "gui/window_test.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

#include <filesystem>

using namespace gui_test;
using morvu_uploader_gui::core::use_cases::CsvCheckArgs;

namespace {

void save_screen(const char* name) {
    std::filesystem::create_directories(MORVU_SCREENSHOT_DIR);
    const QString path = QStringLiteral(MORVU_SCREENSHOT_DIR "/") + QString::fromLatin1(name);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(path)) << path.toStdString();
}

// A widget's rectangle on the screen.
QRect global_rect(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

// The widgets a user reads or works with: every input, button, label and the log view.
QList<QWidget*> controls(const QWidget& window) {
    QList<QWidget*> found;
    for (QWidget* child : window.findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child) ||
            qobject_cast<QAbstractSpinBox*>(child) || qobject_cast<QLabel*>(child) || qobject_cast<QTextEdit*>(child)) {
            // The spin box's own line edit is part of the spin box.
            if (qobject_cast<QAbstractSpinBox*>(child->parentWidget())) continue;
            found << child;
        }
    }
    return found;
}

class WindowFit : public WindowTest {};

}  // namespace

TEST_F(WindowFit, TheScreenIsTheLaptopsAt125Percent) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_DOUBLE_EQ(screen->devicePixelRatio(), 1.25);
    // 1366x768 device pixels are 1093x614 logical ones (rounded up).
    EXPECT_LE(std::abs(screen->geometry().width() - 1093), 1);
    EXPECT_LE(std::abs(screen->geometry().height() - 614), 1);
}

TEST_F(WindowFit, TheWholeWindowFitsWithEveryControlInReachAndTheLogTakesWhatIsLeft) {
    const auto window = make_window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QRect available = window->screen()->availableGeometry();
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " on " << available.width() << "x"
        << available.height();
    // Made as small as it goes, it still shows everything.
    EXPECT_LE(window->minimumSize().height(), available.height());
    EXPECT_LE(window->minimumSize().width(), available.width());
    // On Windows at 125 % such a screen leaves about 1090x580 above the taskbar, of which a
    // window's title bar and frame take up to 40 and 16: the window as small as it goes fits
    // there too (this X server has no window manager, so no frame of its own).
    EXPECT_LE(window->minimumSize().height() + 40, 580);
    EXPECT_LE(window->minimumSize().width() + 16, 1090);

    const auto check_controls = [&](const char* when) {
        SCOPED_TRACE(when);
        const QList<QWidget*> shown = controls(*window);
        ASSERT_GE(shown.size(), 23);
        const QRect window_rect = global_rect(window.get());
        for (const QWidget* control : shown) {
            const std::string name = control->objectName().toStdString();
            EXPECT_TRUE(control->isVisible()) << name;
            EXPECT_FALSE(control->size().isEmpty()) << name;
            EXPECT_TRUE(window_rect.contains(global_rect(control))) << name;
            EXPECT_TRUE(available.contains(global_rect(control))) << name;
            // Nothing of it is cut by its containers or covered by a sibling.
            EXPECT_EQ(control->visibleRegion().boundingRect(), control->rect()) << name;
            // Nothing cut vertically: each control is at least as tall as it asks to be.
            EXPECT_GE(control->height(), control->minimumSizeHint().height()) << name;
            for (const QWidget* other : shown) {
                if (other == control || control->isAncestorOf(other) || other->isAncestorOf(control)) continue;
                EXPECT_FALSE(global_rect(control).intersects(global_rect(other)))
                    << name << " overlaps " << other->objectName().toStdString();
            }
        }
    };
    check_controls("as opened");
    save_screen("window_1366x768_125.png");

    auto* log = window->findChild<QTextEdit*>(QStringLiteral("logTextEdit"));
    ASSERT_NE(log, nullptr);
    // Readable lines of the log at the smallest size.
    window->resize(window->minimumSize());
    QApplication::processEvents();
    check_controls("at its minimum");
    EXPECT_GE(log->viewport()->height(), 4 * log->fontMetrics().lineSpacing());
    // Room given to the window goes to the log view.
    const int log_height = log->height();
    window->resize(window->width(), window->height() + 60);
    QApplication::processEvents();
    EXPECT_EQ(log->height(), log_height + 60);
}

TEST_F(WindowFit, TheReportOf10000ProblemsFitsWithItsOkInReach) {
    QStringList problems;
    for (int row = 2; row < 10002; ++row) {
        problems << QStringLiteral("E2012: 画像ファイルが見つかりません (row=%1): /home/hanako/写真/夏の海_%1.png").arg(row);
    }
    const auto window = make_window([problems](const CsvCheckArgs&) { return problems; });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    bool looked = false;
    answer_boxes([&] { widget<QAbstractButton>(*window, "csvCheckButton")->click(); },
                 {press(QMessageBox::Yes), [&](QWidget* box) {
                      looked = true;
                      ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
                      const QRect available = box->screen()->availableGeometry();
                      EXPECT_TRUE(available.contains(box->frameGeometry()));
                      QAbstractButton* ok = qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok);
                      ASSERT_NE(ok, nullptr);
                      EXPECT_TRUE(available.contains(global_rect(ok)));
                      EXPECT_EQ(ok->visibleRegion().boundingRect(), ok->rect());
                      auto* view = box->findChild<QPlainTextEdit*>();
                      ASSERT_NE(view, nullptr);
                      EXPECT_EQ(view->visibleRegion().boundingRect(), view->rect());
                      EXPECT_EQ(view->document()->blockCount(), 10000);
                      EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
                      // Wait for the first paint of the list before the picture.
                      QTest::qWait(200);
                      save_screen("report_10000_problems_1366x768_125.png");
                      press(QMessageBox::Ok)(box);
                  }});
    EXPECT_TRUE(looked);
}
