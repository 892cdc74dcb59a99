// Building the window from the shipped form: the settings it shows and does not write back,
// its idle state, and the wiring of every button and input.

#include "gui/modal_boxes.h"
#include "gui/window_test.h"
#include "morvu_uploader_gui/path_text.h"
#include "morvu_uploader_gui/settings.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <functional>
#include <optional>

namespace fs = std::filesystem;
using namespace gui_test;
using morvu_uploader_gui::path_text;
using morvu_uploader_gui::gui::MainWindow;
using morvu_uploader_gui::settings::AppSettings;

namespace {

// At rest every action button must be enabled.
const char* const kActionButtons[] = {"installBrowserButton", "createStateButton", "runButton", "csvCheckButton",
                                      "resetSettingsButton"};
// The four buttons that open a file or folder picker, one per path field.
const char* const kPickerButtons[] = {"imagesDirButton", "csvPathButton", "statePathButton", "runtimeDirButton"};
// Read in this order, the labels must show "0 / 0", "-", "0", "0", "0".
const char* const kLabels[] = {"progressLabel", "currentFileLabel", "successCountLabel", "errorCountLabel",
                               "abortedCountLabel"};

// Reads the seven inputs into an AppSettings, so one equality compares everything the window
// shows.
class Construction : public WindowTest {
protected:
    // Takes the texts exactly as shown, untrimmed, so stored blanks stay visible in comparisons.
    AppSettings shown(const MainWindow& window) const {
        return {
            .images_dir = widget<QLineEdit>(window, "imagesDirLineEdit")->text(),
            .csv_path = widget<QLineEdit>(window, "csvPathLineEdit")->text(),
            .state_path = widget<QLineEdit>(window, "statePathLineEdit")->text(),
            .runtime_dir = widget<QLineEdit>(window, "runtimeDirLineEdit")->text(),
            .sleep_value = widget<QSpinBox>(window, "sleepValueSpinBox")->value(),
            .headless = widget<QCheckBox>(window, "headlessCheckBox")->isChecked(),
            .dry_run = widget<QCheckBox>(window, "dryRunCheckBox")->isChecked(),
        };
    }
};

}  // namespace

TEST_F(Construction, WithoutASettingsFileShowsTheDefaultsInTheIdleStateAndWritesNothing) {
    // Built without a settings file, so the window has to supply every default.
    const auto window = make_window();

    EXPECT_EQ(window->windowTitle(), QStringLiteral("MORVU Uploader"));
    // All fields except state and runtime keep AppSettings' defaults. Those two point to "data"
    // and "runtime" under the app folder.
    EXPECT_EQ(shown(*window),
              (AppSettings{.state_path = path_text(app_dir() / "data"), .runtime_dir = path_text(app_dir() / "runtime")}));
    // Building the window writes no settings file.
    EXPECT_FALSE(fs::exists(settings_file()));

    for (const char* name : kActionButtons) EXPECT_TRUE(widget<QPushButton>(*window, name)->isEnabled()) << name;
    for (const char* name : kPickerButtons) EXPECT_TRUE(widget<QPushButton>(*window, name)->isEnabled()) << name;
    // The stop button is the one button disabled at rest.
    EXPECT_FALSE(widget<QPushButton>(*window, "stopButton")->isEnabled());
    QStringList labels;
    for (const char* name : kLabels) labels << widget<QLabel>(*window, name)->text();
    EXPECT_EQ(labels, QStringList({"0 / 0", "-", "0", "0", "0"}));

    EXPECT_EQ(log_view_messages(*window), QStringList{QStringLiteral("MORVU Uploader GUI initialized.")});
    EXPECT_EQ(records(), QStringList{QStringLiteral("INFO|メインウィンドウを初期化しました。")});

    // The first change after construction writes the file.
    SettingsWrites writes(app_dir() / "data");
    // The first change after construction must write the file exactly once, with the new value
    // readable by load_settings.
    widget<QCheckBox>(*window, "dryRunCheckBox")->click();
    EXPECT_EQ(writes.take(), 1);
    EXPECT_TRUE(morvu_uploader_gui::settings::load_settings().dry_run);
}

TEST_F(Construction, AStoredFileIsShownButNotRewritten) {
    // Written in a form the program would not write, so a rewrite could not go unseen.
    const QByteArray stored =
        "{\"images_dir\": \"  /srv/画像\\u3000\", \"csv_path\": \"/srv/in.csv\", \"state_path\": \"/srv/login/state.JSON\","
        " \"runtime_dir\": \"/srv/runtime\", \"sleep_value\": 7, \"headless\": true, \"dry_run\": true}";
    test_support::write_file(settings_file(), stored);
    SettingsWrites writes(app_dir() / "data");

    const auto window = make_window();

    // Construction alone writes nothing, and the bytes on disk stay exactly as stored.
    EXPECT_EQ(writes.take(), 0);
    EXPECT_EQ(test_support::read_bytes(settings_file()), stored);
    // The stored blanks are shown as they are; the login state's file stands for its folder.
    EXPECT_EQ(shown(*window), (AppSettings{.images_dir = QStringLiteral("  /srv/画像\u3000"),
                                           .csv_path = QStringLiteral("/srv/in.csv"),
                                           .state_path = QStringLiteral("/srv/login"),
                                           .runtime_dir = QStringLiteral("/srv/runtime"),
                                           .sleep_value = 7,
                                           .headless = true,
                                           .dry_run = true}));

    // The next change writes the record, trimmed.
    widget<QLineEdit>(*window, "csvPathLineEdit")->setText(QStringLiteral("/srv/in2.csv"));
    // One change causes one write. It saves every field, and the image folder loses both the ASCII
    // spaces and the ideographic space, since QString trimming treats U+3000 as whitespace.
    EXPECT_EQ(writes.take(), 1);
    const AppSettings saved = morvu_uploader_gui::settings::load_settings();
    EXPECT_EQ(saved.images_dir, QStringLiteral("/srv/画像"));
    EXPECT_EQ(saved.csv_path, QStringLiteral("/srv/in2.csv"));
}

// Each button is clicked once, and every box it opens is refused. Kind and title are compared for
// each box, and the full box only when a text is expected.
TEST_F(Construction, EachButtonRunsItsHandlerOnce) {
    const auto window = make_window();
    // The stop button is disabled at rest; enabled here so that its click reaches the handler.
    widget<QPushButton>(*window, "stopButton")->setEnabled(true);
    // File dialogs are matched by kind and title alone; their empty text skips the full
    // comparison.
    const auto file_dialog = [](const char* title) {
        return SeenBox{.kind = QStringLiteral("QFileDialog"), .title = QString::fromUtf8(title)};
    };
    const struct {
        const char* button;
        std::vector<SeenBox> boxes;                // each answered No, Cancel or OK
        std::optional<QStringList> new_log_lines;  // absent: not looked at
    } cases[] = {
        {"imagesDirButton", {file_dialog("画像フォルダを選択")}, QStringList{}},
        {"csvPathButton", {file_dialog("CSVを選択")}, QStringList{}},
        {"statePathButton", {file_dialog("ログイン情報保存先フォルダを選択")}, QStringList{}},
        {"runtimeDirButton", {file_dialog("ブラウザ保存先フォルダを選択")}, QStringList{}},
        {"csvCheckButton", {confirmation(QStringLiteral("事前チェックの実行"))}, QStringList{}},
        {"resetSettingsButton", {confirmation(QStringLiteral("設定の初期化"))}, QStringList{}},
        {"installBrowserButton", {confirmation(QStringLiteral("ブラウザのインストール"))}, QStringList{}},
        {"createStateButton", {confirmation(QStringLiteral("ログイン情報の作成"))}, QStringList{}},
        // The empty CSV and image folder fail the pre-run check: no question follows.
        {"runButton",
         {SeenBox{.kind = QStringLiteral("QMessageBox"), .title = QStringLiteral("CSVチェック")}},
         std::nullopt},
        {"stopButton", {}, QStringList{QStringLiteral("実行中タスクがないため停止対象がありません。")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // Taken per case, so each case's new log lines are counted alone.
        const qsizetype lines_before = log_view_messages(*window).size();
        std::vector<Answer> answers;
        for (std::size_t i = 0; i < c.boxes.size(); ++i) {
            answers.push_back([](QWidget* box) {
                // A message box with a No button is answered No. Any other box, such as a file
                // dialog or the warning, is closed through QDialog::reject.
                if (auto* message = qobject_cast<QMessageBox*>(box); message && message->button(QMessageBox::No)) {
                    message->button(QMessageBox::No)->click();
                } else {
                    qobject_cast<QDialog*>(box)->reject();
                }
            });
        }
        const std::vector<SeenBox> boxes =
            answer_boxes([&] { widget<QPushButton>(*window, c.button)->click(); }, std::move(answers));
        // Asserting the count first keeps the loop below inside both vectors.
        ASSERT_EQ(boxes.size(), c.boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].kind, c.boxes[i].kind);
            EXPECT_EQ(boxes[i].title, c.boxes[i].title);
            if (!c.boxes[i].text.isEmpty()) {
                EXPECT_EQ(boxes[i], c.boxes[i]);
            }
        }
        const QStringList lines = log_view_messages(*window);
        // A nullopt skips the log check, as for the run button, whose lines are not compared.
        if (c.new_log_lines) {
            EXPECT_EQ(lines.sliced(lines_before), *c.new_log_lines);
        }
    }
}

// The seven inputs are changed in turn on one window. After each change take() must report exactly
// one write, and load_settings must return the new value.
TEST_F(Construction, EachInputChangedOnceSavesOnce) {
    const auto window = make_window();
    SettingsWrites writes(app_dir() / "data");
    const struct {
        const char* input;
        std::function<void()> change;
        std::function<bool(const AppSettings&)> saved;
    } cases[] = {
        {"imagesDirLineEdit", [&] { widget<QLineEdit>(*window, "imagesDirLineEdit")->setText("/i"); },
         [](const AppSettings& s) { return s.images_dir == "/i"; }},
        {"csvPathLineEdit", [&] { widget<QLineEdit>(*window, "csvPathLineEdit")->setText("/c.csv"); },
         [](const AppSettings& s) { return s.csv_path == "/c.csv"; }},
        {"statePathLineEdit", [&] { widget<QLineEdit>(*window, "statePathLineEdit")->setText("/s"); },
         [](const AppSettings& s) { return s.state_path == "/s"; }},
        {"runtimeDirLineEdit", [&] { widget<QLineEdit>(*window, "runtimeDirLineEdit")->setText("/r"); },
         [](const AppSettings& s) { return s.runtime_dir == "/r"; }},
        {"sleepValueSpinBox", [&] { widget<QSpinBox>(*window, "sleepValueSpinBox")->setValue(9); },
         [](const AppSettings& s) { return s.sleep_value == 9; }},
        {"headlessCheckBox", [&] { widget<QCheckBox>(*window, "headlessCheckBox")->setChecked(true); },
         [](const AppSettings& s) { return s.headless; }},
        {"dryRunCheckBox", [&] { widget<QCheckBox>(*window, "dryRunCheckBox")->setChecked(true); },
         [](const AppSettings& s) { return s.dry_run; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        c.change();
        EXPECT_EQ(writes.take(), 1);
        EXPECT_TRUE(c.saved(morvu_uploader_gui::settings::load_settings()));
    }
}
