// Qt's own texts in the window's language: the buttons of a question box and the file dialog
// of a picker read Japanese once the translation is installed, and a missing translation file
// leaves them in English without an error.

#include "gui/modal_boxes.h"
#include "gui/window_test.h"
#include "morvu_uploader_gui/gui/qt_translation.h"
#include "morvu_uploader_gui/path_text.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>

namespace fs = std::filesystem;
using namespace gui_test;
using morvu_uploader_gui::gui::install_qt_translation;
using morvu_uploader_gui::gui::qt_translation_dirs;

namespace {

class QtTranslation : public WindowTest {
protected:
    void TearDown() override {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }

    // The texts of the Yes, No and OK buttons of a question box, as it shows them.
    static QStringList question_buttons() {
        QStringList texts;
        answer_boxes(
            [] {
                QMessageBox::question(nullptr, QStringLiteral("確認"), QStringLiteral("実行しますか？"),
                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok, QMessageBox::No);
            },
            {[&](QWidget* box) {
                auto* message = qobject_cast<QMessageBox*>(box);
                for (const auto button : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok}) {
                    texts << message->button(button)->text();
                }
                press(QMessageBox::No)(box);
            }});
        return texts;
    }

    QTranslator* translator = nullptr;
};

}  // namespace

TEST_F(QtTranslation, QuestionBoxAndFileDialogReadJapaneseWhenTheFileIsThere) {
    translator = install_qt_translation(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr) << "no qtbase_ja.qm in " << qt_translation_dirs().join(u' ').toStdString();
    EXPECT_EQ(question_buttons(),
              (QStringList{QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)"), QStringLiteral("OK")}));

    // The CSV picker of the window: its labels and buttons.
    const auto window = make_window();
    QStringList texts;
    answer_boxes([&] { widget<QPushButton>(*window, "csvPathButton")->click(); }, {[&](QWidget* box) {
                     for (const QLabel* label : box->findChildren<QLabel*>()) texts << label->text();
                     for (const QAbstractButton* button : box->findChildren<QAbstractButton*>()) texts << button->text();
                     qobject_cast<QDialog*>(box)->reject();
                 }});
    for (const QString& expected :
         {QStringLiteral("ファイル名(&N):"), QStringLiteral("開く(&O)"), QStringLiteral("キャンセル")}) {
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString() << " not in " << texts.join(u'|').toStdString();
    }
}

TEST_F(QtTranslation, AMissingFileIsNoErrorAndLeavesQtsTextsInEnglish) {
    const test_support::TempDir empty;
    translator = install_qt_translation(*QCoreApplication::instance(), {morvu_uploader_gui::path_text(empty.path())});
    EXPECT_EQ(translator, nullptr);
    EXPECT_EQ(question_buttons(), (QStringList{QStringLiteral("&Yes"), QStringLiteral("&No"), QStringLiteral("OK")}));
}
