// The inputs and the settings file: a save per change, trimmed records with the blanks kept on
// screen, the four pickers, the reset, and a settings file that cannot be written.

#include "gui/modal_boxes.h"
#include "gui/window_test.h"
#include "morvu_uploader_gui/path_text.h"
#include "morvu_uploader_gui/settings.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace fs = std::filesystem;
using namespace gui_test;
using morvu_uploader_gui::path_text;
using morvu_uploader_gui::settings::AppSettings;
using morvu_uploader_gui::settings::load_settings;

namespace {

// Each test gets its own window, shown, and a fresh counter of settings writes; the tests read
// writes->take() as the number of writes since the previous take() and use it to check how many
// saves each user action causes.
class SettingsBinding : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        window = make_window();
        window->show();
        // The counter is built only after the window is made and shown, so writes from building
        // and showing the window are not included in the first take().
        writes = std::make_unique<SettingsWrites>(app_dir() / "data");
    }

    std::unique_ptr<morvu_uploader_gui::gui::MainWindow> window;
    std::unique_ptr<SettingsWrites> writes;
    // A scratch folder for the picker test's real folders and files.
    test_support::TempDir dir;
};

// Types Japanese text the way an input method commits it (QTest::keyClicks cannot).
void commit_text(QWidget* target, const QString& text) {
    // A single commit event inserts the whole string at once, so the test below expects it to
    // count as one change and one write, where keyClicks gives one write per character.
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(target, &event);
}

}  // namespace

TEST_F(SettingsBinding, TypingSavesAfterEveryChangeOfTheText) {
    QLineEdit* edit = widget<QLineEdit>(*window, "imagesDirLineEdit");
    edit->setFocus();
    // Five characters typed one key at a time give five text changes, so five writes.
    QTest::keyClicks(edit, "/srv/");
    EXPECT_EQ(writes->take(), 5);
    commit_text(edit, QStringLiteral("画像"));
    EXPECT_EQ(writes->take(), 1);
    EXPECT_EQ(load_settings().images_dir, QStringLiteral("/srv/画像"));
    // Two backspaces remove the two committed characters one at a time: two writes, leaving
    // "/srv/".
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(writes->take(), 2);
    EXPECT_EQ(load_settings().images_dir, QStringLiteral("/srv/"));
    // A key that changes nothing saves nothing.
    QTest::keyClick(edit, Qt::Key_Left);
    EXPECT_EQ(writes->take(), 0);
}

TEST_F(SettingsBinding, EachSpinStepAndEachToggleSavesOnce) {
    QSpinBox* spin = widget<QSpinBox>(*window, "sleepValueSpinBox");
    // One step up must give 4, so the test relies on a default sleep value of 3.
    QTest::keyClick(spin, Qt::Key_Up);
    EXPECT_EQ(writes->take(), 1);
    EXPECT_EQ(load_settings().sleep_value, 4);
    QTest::keyClick(spin, Qt::Key_Up);
    // Up then Down ends on the same value 4, yet each step is its own change, so two writes and
    // not zero.
    QTest::keyClick(spin, Qt::Key_Down);
    EXPECT_EQ(writes->take(), 2);
    EXPECT_EQ(load_settings().sleep_value, 4);

    QCheckBox* headless = widget<QCheckBox>(*window, "headlessCheckBox");
    // Each click flips the box and saves once: first to true, then back to false.
    headless->click();
    EXPECT_EQ(writes->take(), 1);
    EXPECT_TRUE(load_settings().headless);
    headless->click();
    EXPECT_EQ(writes->take(), 1);
    EXPECT_FALSE(load_settings().headless);
}

TEST_F(SettingsBinding, BlanksStayOnScreenAndAreTrimmedInEveryRecord) {
    const char* const edits[] = {"imagesDirLineEdit", "csvPathLineEdit", "statePathLineEdit", "runtimeDirLineEdit"};
    // Leading space and tab, then trailing ideographic space, no-break space and space; the spaces
    // inside the path must survive, only the outer blanks go.
    const QString typed = QStringLiteral(" \t/srv/春 の 画像\u3000\u00a0 ");
    const QString trimmed = QStringLiteral("/srv/春 の 画像");
    // Setting the text from code counts as a change too, so the four edits give four writes.
    for (const char* name : edits) widget<QLineEdit>(*window, name)->setText(typed);
    EXPECT_EQ(writes->take(), 4);

    // The edits still show what was typed, blanks included; only the collected and saved values
    // are trimmed.
    for (const char* name : edits) EXPECT_EQ(widget<QLineEdit>(*window, name)->text(), typed) << name;
    // Every field not named keeps its default, so this equality also shows that the other settings
    // were left untouched.
    const AppSettings expected{.images_dir = trimmed, .csv_path = trimmed, .state_path = trimmed, .runtime_dir = trimmed};
    EXPECT_EQ(access(*window).collect_settings(), expected);
    EXPECT_EQ(load_settings(), expected);
}

TEST_F(SettingsBinding, PickersStartInTheTrimmedPathAndCancellingChangesNothing) {
    // Real folders and files, so each dialog can open in an existing folder and select an existing
    // file.
    fs::create_directories(dir / "start");
    fs::create_directories(dir / "chosen");
    dir.write("start/in.csv", "");
    dir.write("chosen/other.csv", "");
    const struct {
        const char* button;
        const char* edit;
        QString title;
        fs::path start;   // what the line edit holds, blanks around it
        fs::path chosen;  // what the second opening picks
        bool folder;
    } cases[] = {
        {"imagesDirButton", "imagesDirLineEdit", "画像フォルダを選択", dir / "start", dir / "chosen", true},
        {"csvPathButton", "csvPathLineEdit", "CSVを選択", dir / "start/in.csv", dir / "chosen/other.csv", false},
        {"statePathButton", "statePathLineEdit", "ログイン情報保存先フォルダを選択", dir / "start", dir / "chosen", true},
        {"runtimeDirButton", "runtimeDirLineEdit", "ブラウザ保存先フォルダを選択", dir / "start", dir / "chosen", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        QLineEdit* edit = widget<QLineEdit>(*window, c.edit);
        // Two spaces before the path and an ideographic space after it; the picker must still open
        // at the trimmed path.
        const QString shown = QStringLiteral("  ") + path_text(c.start) + QStringLiteral("\u3000");
        edit->setText(shown);
        // Discards the write caused by setText, so the counts below cover only what the pickers
        // do.
        writes->take();

        QString opened_in;
        QStringList filters;
        QFileDialog::FileMode mode{};
        // First opening: the answer records where and how the dialog opened, then cancels it.
        const std::vector<SeenBox> cancelled =
            answer_boxes([&] { widget<QPushButton>(*window, c.button)->click(); }, {[&](QWidget* box) {
                             auto* dialog = qobject_cast<QFileDialog*>(box);
                             // ASSERT in a lambda returning void only leaves the lambda; the size
                             // check below then still sees the recorded box.
                             ASSERT_NE(dialog, nullptr);
                             opened_in = dialog->directory().absolutePath();
                             filters = dialog->nameFilters();
                             mode = dialog->fileMode();
                             dialog->reject();
                         }});
        ASSERT_EQ(cancelled.size(), 1u);
        EXPECT_EQ(cancelled[0].title, c.title);
        // A file picker starts in the file's folder, with the file itself selected.
        EXPECT_EQ(opened_in, path_text(c.folder ? c.start : c.start.parent_path()));
        // Folder pickers use Directory mode, the CSV picker ExistingFile mode with a single
        // catch-all filter.
        EXPECT_EQ(mode, c.folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
        if (!c.folder) {
            EXPECT_EQ(filters, QStringList{QStringLiteral("All Files (*)")});
        }
        // Cancelling leaves the blanks in the edit and writes nothing.
        EXPECT_EQ(edit->text(), shown);
        EXPECT_EQ(writes->take(), 0);

        // Second opening: the folder or file is chosen in the dialog and then accepted.
        answer_boxes([&] { widget<QPushButton>(*window, c.button)->click(); }, {[&](QWidget* box) {
                         auto* dialog = qobject_cast<QFileDialog*>(box);
                         if (c.folder)
                             dialog->setDirectory(path_text(c.chosen));
                         else
                             dialog->selectFile(path_text(c.chosen));
                         // QFileDialog::accept, which takes the selection, through its public base.
                         static_cast<QDialog*>(dialog)->accept();
                     }});
        // The accepted path replaces the edit's text with no blanks around it, and is saved once.
        EXPECT_EQ(edit->text(), path_text(c.chosen));
        EXPECT_EQ(writes->take(), 1);
    }
}

TEST_F(SettingsBinding, ResetAnsweredYesRestoresTheDefaultsAndSavesOnce) {
    // Values other than the defaults, so the reset has something to restore.
    widget<QLineEdit>(*window, "imagesDirLineEdit")->setText("/srv/images");
    widget<QLineEdit>(*window, "runtimeDirLineEdit")->setText("/srv/runtime");
    widget<QSpinBox>(*window, "sleepValueSpinBox")->setValue(8);
    widget<QCheckBox>(*window, "dryRunCheckBox")->setChecked(true);
    // Discards the four writes from the setters above.
    writes->take();

    // No leaves everything as it is.
    const std::vector<SeenBox> declined =
        answer_boxes([&] { widget<QPushButton>(*window, "resetSettingsButton")->click(); }, {press(QMessageBox::No)});
    // Declining shows only the confirmation and no completion box.
    EXPECT_EQ(declined, std::vector<SeenBox>{confirmation(QStringLiteral("設定の初期化"))});
    EXPECT_EQ(writes->take(), 0);
    EXPECT_EQ(load_settings().sleep_value, 8);
    // The log view still holds a single line: declining logs nothing.
    EXPECT_EQ(log_view_messages(*window).size(), 1);

    // Filled inside the second answer, so it holds the log view as it was while the completion box
    // was open.
    QStringList lines_when_box_showed;
    const std::vector<SeenBox> boxes = answer_boxes([&] { widget<QPushButton>(*window, "resetSettingsButton")->click(); },
                                                    {press(QMessageBox::Yes), [&](QWidget* box) {
                                                         lines_when_box_showed = log_view_messages(*window);
                                                         press(QMessageBox::Ok)(box);
                                                     }});
    EXPECT_EQ(boxes,
              (std::vector<SeenBox>{confirmation(QStringLiteral("設定の初期化")),
                                    message_box(QStringLiteral("設定の初期化"),
                                                QStringLiteral("設定の初期化が完了しました。"), QMessageBox::Information)}));
    // value(1) gives an empty string when the line is missing, so a missing line fails the
    // comparison instead of reading past the list's end.
    EXPECT_EQ(lines_when_box_showed.value(1), QStringLiteral("設定を初期化しました。"));
    // The reset changes several inputs but saves them in one write.
    EXPECT_EQ(writes->take(), 1);
    const AppSettings defaults = morvu_uploader_gui::settings::default_settings();
    EXPECT_EQ(load_settings(), defaults);
    // Both the saved file and the values read back from the inputs must equal the defaults.
    EXPECT_EQ(access(*window).collect_settings(), defaults);
}

TEST_F(SettingsBinding, ASaveFailureIsShownOnceWhileItLastsAndTheNextChangeSavesAgain) {
    QLineEdit* edit = widget<QLineEdit>(*window, "csvPathLineEdit");
    // A folder where the file belongs: the new file cannot be renamed over it, even as root.
    fs::remove(settings_file());
    fs::create_directories(settings_file());
    // Counts only the lines that this failure adds.
    const qsizetype lines_before = log_view_messages(*window).size();
    QTest::keyClicks(edit, "abc");
    // Three changes, each with a failed save, and no write counted.
    EXPECT_EQ(writes->take(), 0);

    const QString file = path_text(settings_file());
    QStringList shown = log_view_messages(*window).sliced(lines_before);
    // The failure is shown once in the log view, not once per failed save.
    ASSERT_EQ(shown.size(), 1) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("設定を保存できませんでした（") + file + QStringLiteral("）: ")))
        << shown[0].toStdString();
    // The failure is also recorded once as an ERROR record, naming the settings file.
    QStringList errors = records().filter(QStringLiteral("ERROR|"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("ERROR|設定の保存に失敗しました: ") + file + QStringLiteral(": ")));

    // Once the folder is gone the next change saves, and says so once.
    fs::remove(settings_file());
    // Typing "d" after "abc" saves the whole text "abcd", so the earlier changes that could not be
    // saved reach the file now.
    QTest::keyClicks(edit, "d");
    EXPECT_EQ(writes->take(), 1);
    EXPECT_EQ(load_settings().csv_path, QStringLiteral("abcd"));
    shown = log_view_messages(*window).sliced(lines_before);
    ASSERT_EQ(shown.size(), 2);
    // After a failure, the first successful save adds a line saying it saved.
    EXPECT_EQ(shown[1], QStringLiteral("設定を保存しました（") + file + QStringLiteral("）。"));
    QTest::keyClicks(edit, "e");
    // A further successful save adds no line.
    EXPECT_EQ(log_view_messages(*window).size(), lines_before + 2);

    // A new failure is reported anew.
    fs::remove(settings_file());
    fs::create_directories(settings_file());
    // Two failing changes after a success: a single new line and a single new ERROR record.
    QTest::keyClicks(edit, "fg");
    EXPECT_EQ(log_view_messages(*window).size(), lines_before + 3);
    EXPECT_EQ(records().filter(QStringLiteral("ERROR|")).size(), 2);
}

TEST_F(SettingsBinding, AResetThatCannotBeSavedSaysSoEveryTimeAndClaimsNoSuccess) {
    // A value other than the default, saved while the file can still be written.
    widget<QSpinBox>(*window, "sleepValueSpinBox")->setValue(8);
    writes->take();
    // A folder where the file belongs: the new file cannot be renamed over it, even as root.
    fs::remove(settings_file());
    fs::create_directories(settings_file());
    const QString not_saved =
        QStringLiteral("設定を保存できませんでした（") + path_text(settings_file()) + QStringLiteral("）: ");
    // The second reset comes while the failure has already been shown once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        const qsizetype lines_before = log_view_messages(*window).size();
        const qsizetype errors_before = records().filter(QStringLiteral("ERROR|")).size();
        // Yes to the confirmation; the test expects no completion box to follow when the save
        // fails.
        const std::vector<SeenBox> boxes =
            answer_boxes([&] { widget<QPushButton>(*window, "resetSettingsButton")->click(); }, {press(QMessageBox::Yes)});
        EXPECT_EQ(boxes, std::vector<SeenBox>{confirmation(QStringLiteral("設定の初期化"))});
        const QStringList shown = log_view_messages(*window).sliced(lines_before);
        // Each attempt adds exactly one failure line, also the second, where a failure has already
        // been shown.
        ASSERT_EQ(shown.size(), 1) << shown.join(u'\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith(not_saved)) << shown[0].toStdString();
        EXPECT_EQ(records().filter(QStringLiteral("ERROR|")).size(), errors_before + 1);
        // Neither reset is counted as a write.
        EXPECT_EQ(writes->take(), 0);
    }
    // The inputs show the defaults; once the file can be written the next change saves them.
    fs::remove(settings_file());
    // With the file writable again, one change saves everything: the default sleep value replaces
    // 8, so the failed resets still set the inputs.
    widget<QCheckBox>(*window, "dryRunCheckBox")->click();
    EXPECT_EQ(writes->take(), 1);
    AppSettings expected = morvu_uploader_gui::settings::default_settings();
    expected.dry_run = true;
    EXPECT_EQ(load_settings(), expected);
}
