// The window under Wine, on Qt's windows platform: a Japanese path typed into a field goes
// through the window's own save into data/settings.json and comes back in a new window; Qt's
// Japanese texts are loaded from beside the program; and a picture of the window is kept
// (tests/screenshots/window-wine.png in the build folder) to be looked at. The program's
// folder is this suite's own (tests/gui-win/bin, with the form beside it), so the settings
// it writes are its own.
#include "gui/modal_boxes.h"
#include "morvu_uploader_gui/app_folders.h"
#include "morvu_uploader_gui/gui/main_window.h"
#include "morvu_uploader_gui/gui/qt_translation.h"
#include "morvu_uploader_gui/settings.h"
#include "platform/executable_path.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QTest>
#include <QTranslator>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using morvu_uploader_gui::gui::MainWindow;
using namespace gui_test;

namespace {

QLineEdit* line_edit(MainWindow& window, const char* name) {
    auto* edit = window.findChild<QLineEdit*>(QString::fromLatin1(name));
    EXPECT_NE(edit, nullptr) << name;
    return edit;
}

class WindowOnWindows : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ignored;
        fs::remove(morvu_uploader_gui::app_folders::app_dir() / L"data" / L"settings.json", ignored);
    }
};

TEST_F(WindowOnWindows, JapanesePathSurvivesTheWindowsOwnSave) {
    const QString path = QStringLiteral("C:\\Users\\利用者\\画像 フォルダ\\ł");
    {
        MainWindow window;
        window.show();
        QLineEdit* edit = line_edit(window, "imagesDirLineEdit");
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        // Typed Japanese arrives as an input method's commit.
        QInputMethodEvent event;
        event.setCommitString(path);
        QCoreApplication::sendEvent(edit, &event);
        ASSERT_EQ(edit->text(), path);
    }
    QFile file(QString::fromStdWString((morvu_uploader_gui::app_folders::app_dir() / L"data" / L"settings.json").wstring()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_TRUE(stored.contains(QStringLiteral("利用者\\\\画像 フォルダ\\\\ł").toUtf8())) << stored.toStdString();
    EXPECT_EQ(morvu_uploader_gui::settings::load_settings().images_dir, path);

    MainWindow again;
    QLineEdit* edit = line_edit(again, "imagesDirLineEdit");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), path);
}

TEST_F(WindowOnWindows, QtsJapaneseTextsFromBesideTheProgram) {
    ASSERT_TRUE(fs::is_regular_file(platform::executable_dir() / L"translations" / L"qtbase_ja.qm"));
    QTranslator* translator = morvu_uploader_gui::gui::install_qt_translation(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr);
    QStringList texts;
    answer_boxes(
        [] {
            QMessageBox::question(nullptr, QStringLiteral("確認"), QStringLiteral("実行しますか？"),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        },
        {[&](QWidget* box) {
            auto* message = qobject_cast<QMessageBox*>(box);
            for (const auto button : {QMessageBox::Yes, QMessageBox::No}) texts << message->button(button)->text();
            press(QMessageBox::No)(box);
        }});
    EXPECT_EQ(texts, (QStringList{QStringLiteral("はい(&Y)"), QStringLiteral("いいえ(&N)")}));
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

TEST_F(WindowOnWindows, PictureOfTheWindow) {
    MainWindow window;
    window.resize(900, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    line_edit(window, "csvPathLineEdit")->setText(QStringLiteral("C:\\作品\\投稿 一覧.csv"));
    QTest::qWait(200);
    const fs::path folder = fs::path(MORVU_SCREENSHOT_DIR);
    fs::create_directories(folder);
    const QPixmap picture = window.grab();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(QString::fromStdWString((folder / L"window-wine.png").wstring())));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
