// The questions before an action, the task labels, the pre-run check as the window reports it,
// and a failure that leaves an event handler.

#include "gui/modal_boxes.h"
#include "gui/window_test.h"
#include "morvu_uploader_gui/core/pre_run_check.h"
#include "morvu_uploader_gui/path_text.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QScrollBar>
#include <QSpinBox>

#include <stdexcept>

namespace fs = std::filesystem;
using namespace gui_test;
using morvu_uploader_gui::path_text;
using morvu_uploader_gui::core::use_cases::CsvCheckArgs;
using morvu_uploader_gui::gui::MainWindow;

namespace {

// Each test gets a fresh window whose pre-run check hook goes through the `check` member, so a
// test can swap the check after SetUp and every call is still counted and its arguments kept.
class Checks : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The lambda captures `this` and reads `check` at call time. An assignment made later by
        // check_answers or by a test body therefore applies to the next click without rebuilding
        // the window.
        window = make_window([this](const CsvCheckArgs& args) {
            ++check_calls;
            last_args = args;
            return check(args);
        });
    }

    // Inputs that pass the real pre-run check.
    void fill_valid_inputs() {
        // An empty file is enough for the image named in the CSV row. The state folder holds a
        // state.json, and the runtime folder exists, so the real check passes on these inputs.
        dir.write("images/a.png", "");
        dir.write("state/state.json", "{}");
        // The tags cell is quoted because it holds a comma, so the real check also reads a quoted
        // field here.
        dir.write("in.csv", test_support::kCsvHeader + "a.png,夏の海,\"海,夏\",,M,OFF,ON,OFF\r\n");
        fs::create_directories(dir / "runtime");
        widget<QLineEdit>(*window, "imagesDirLineEdit")->setText(path_text(dir / "images"));
        widget<QLineEdit>(*window, "csvPathLineEdit")->setText(path_text(dir / "in.csv"));
        // The state field is given the folder, not state.json inside it.
        widget<QLineEdit>(*window, "statePathLineEdit")->setText(path_text(dir / "state"));
        widget<QLineEdit>(*window, "runtimeDirLineEdit")->setText(path_text(dir / "runtime"));
    }

    // The pre-run check replaced by one that answers `problems`.
    void check_answers(const QStringList& problems) {
        // `problems` is captured by value, so the replacement check outlives the caller's list. It
        // ignores its arguments and returns the same list on every call.
        check = [problems](const CsvCheckArgs&) { return problems; };
    }

    // Returns only the log view lines after the first `lines_before_`, so the window's earlier
    // output is never counted as new.
    QStringList new_log_lines() const { return log_view_messages(*window).sliced(lines_before_); }
    // From here on new_log_lines starts afresh.
    void log_view_clear() { lines_before_ = log_view_messages(*window).size(); }

    std::unique_ptr<MainWindow> window;
    test_support::TempDir dir;
    // The check the window runs, counted and noted; the real one unless a test replaces it.
    MainWindow::CsvCheck check = &morvu_uploader_gui::core::use_cases::collect_csv_check_errors;
    int check_calls = 0;
    // Value-initialised, so a test in which the check never runs compares against empty fields.
    CsvCheckArgs last_args{};
    // Starts at 1 so the line the window writes at construction is skipped. log_view_clear moves
    // it to the current end.
    qsizetype lines_before_ = 1;  // the window's own first line
};

}  // namespace

// Known task names map to their labels. The empty name, a name that differs only in case ("Run")
// and an unknown name come back unchanged, so matching is case-sensitive and unknown names pass
// through.
TEST_F(Checks, TaskLabels) {
    const struct {
        const char* name;
        const char* label;
    } cases[] = {
        {"install-browser", "ブラウザのインストール"},
        {"create-state", "ログイン情報の作成"},
        {"run", "投稿の開始"},
        {"", ""},
        {"Run", "Run"},
        {"upload", "upload"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(morvu_uploader_gui::gui::_task_label(c.name), QString::fromUtf8(c.label)) << c.name;
}

// Only Yes confirms. No, Enter and closing the box all refuse, and Enter refusing shows that No is
// the default button.
TEST_F(Checks, TheQuestionDefaultsToNoAndOnlyYesGoesOn) {
    const struct {
        Answer answer;
        bool confirmed;
    } cases[] = {
        {press(QMessageBox::Yes), true},
        {press(QMessageBox::No), false},
        {press_enter(), false},
        {[](QWidget* box) { box->close(); }, false},
    };
    for (const auto& c : cases) {
        // Starts from the opposite of the expected answer, so a call that never assigns
        // `confirmed` fails the check below.
        bool confirmed = !c.confirmed;
        const std::vector<SeenBox> boxes = answer_boxes(
            [&] { confirmed = access(*window).confirm_action(QStringLiteral("ブラウザのインストール")); }, {c.answer});
        // Each call shows exactly one question, titled with the action's label.
        EXPECT_EQ(boxes, std::vector<SeenBox>{confirmation(QStringLiteral("ブラウザのインストール"))});
        EXPECT_EQ(confirmed, c.confirmed);
    }
}

TEST_F(Checks, AnythingButYesAtTheCheckButtonRunsNoCheck) {
    check_answers({});
    // The button is clicked twice, and each question gets one refusal. Neither refusal may reach
    // the check, the log view or the log.
    for (const Answer& answer : {press(QMessageBox::No), press_enter()}) {
        answer_boxes([&] { widget<QPushButton>(*window, "csvCheckButton")->click(); }, {answer});
    }
    EXPECT_EQ(check_calls, 0);
    EXPECT_EQ(new_log_lines(), QStringList());
    EXPECT_EQ(records().size(), 1);  // the window's own start record
}

// Three problems appear in three forms: a header line plus one " - " line each in the log view,
// one ERROR record joined with " / ", and a warning box numbering them from 1, one per line.
TEST_F(Checks, ProblemsAreListedInTheLogViewTheLogAndANumberedWarning) {
    check_answers({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // The blanks around the CSV path show that the window trims before calling the check. The
    // sleep value 6 is checked below as passed through unchanged.
    widget<QLineEdit>(*window, "csvPathLineEdit")->setText(QStringLiteral("  /srv/in.csv "));
    widget<QSpinBox>(*window, "sleepValueSpinBox")->setValue(6);
    QStringList lines_when_box_showed;
    QStringList records_when_box_showed;
    // The first answer says Yes to the question. The second runs while the warning is open,
    // recording the log view and log at that moment before pressing OK.
    const std::vector<SeenBox> boxes = answer_boxes([&] { widget<QPushButton>(*window, "csvCheckButton")->click(); },
                                                    {press(QMessageBox::Yes), [&](QWidget* box) {
                                                         lines_when_box_showed = new_log_lines();
                                                         records_when_box_showed = records();
                                                         press(QMessageBox::Ok)(box);
                                                     }});

    EXPECT_EQ(boxes, (std::vector<SeenBox>{confirmation(QStringLiteral("事前チェックの実行")),
                                           message_box(QStringLiteral("CSVチェック"), QStringLiteral("1. a\n2. b\n3. c"),
                                                       QMessageBox::Warning)}));
    const QStringList expected_lines{QStringLiteral("CSVチェック失敗:"), QStringLiteral(" - a"), QStringLiteral(" - b"),
                                     QStringLiteral(" - c")};
    // The lines are already complete while the box is showing, and the comparison on the next line
    // proves nothing is added after it closes.
    EXPECT_EQ(lines_when_box_showed, expected_lines);
    EXPECT_EQ(new_log_lines(), expected_lines);
    EXPECT_EQ(records_when_box_showed.filter(QStringLiteral("ERROR|")),
              QStringList{QStringLiteral("ERROR|CSVチェック失敗: a / b / c")});
    // The check got the trimmed inputs; the two switches are not its business.
    EXPECT_EQ(check_calls, 1);
    EXPECT_EQ(last_args.csv_path, QStringLiteral("/srv/in.csv"));
    // The fixture never fills the image folder, so it arrives empty. State and runtime fall back
    // to the defaults under the app folder ("data" and "runtime").
    EXPECT_EQ(last_args.images_dir, QString());
    EXPECT_EQ(last_args.state_path, path_text(app_dir() / "data"));
    EXPECT_EQ(last_args.runtime_dir, path_text(app_dir() / "runtime"));
    EXPECT_EQ(last_args.sleep_value, 6);
}

// 300 bad rows once gave a box 9,658 px tall whose OK button lay off the screen.
TEST_F(Checks, AWarningWithHundredsOfProblemsFitsTheScreenWithEveryProblemAndItsOkInReach) {
    QStringList problems;
    // Rows 2 to 301 give 300 problems.
    for (int row = 2; row < 302; ++row) {
        problems << QStringLiteral("E2012: 画像ファイルが見つかりません (row=%1): 夏の海_%1.png").arg(row);
    }
    check_answers(problems);
    QStringList numbered;
    // Builds the text the box must show: numbers from 1, ". ", the problem, and lines joined by
    // '\n'.
    for (qsizetype i = 0; i < problems.size(); ++i) numbered << QString::number(i + 1) + QStringLiteral(". ") + problems[i];
    const SeenBox expected = message_box(QStringLiteral("CSVチェック"), numbered.join(u'\n'), QMessageBox::Warning);

    const struct {
        const char* how;
        Answer close;
    } cases[] = {{"OK", press(QMessageBox::Ok)}, {"Enter", press_enter()}, {"Escape", press_escape()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        bool looked = false;
        const std::vector<SeenBox> boxes = answer_boxes(
            [&] { widget<QPushButton>(*window, "csvCheckButton")->click(); },
            {press(QMessageBox::Yes), [&](QWidget* box) {
                 looked = true;
                 // availableGeometry leaves out panels. frameGeometry includes the window
                 // decorations, so the whole box must fit in the usable area.
                 const QRect screen = box->screen()->availableGeometry();
                 EXPECT_TRUE(screen.contains(box->frameGeometry()))
                     << box->frameGeometry().height() << " px tall on a screen of " << screen.height();
                 QAbstractButton* ok = qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok);
                 ASSERT_NE(ok, nullptr);
                 EXPECT_TRUE(ok->isVisible());
                 // Maps the OK button's top-left to global coordinates, so its full rectangle can
                 // be tested against the screen.
                 EXPECT_TRUE(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
                 // The whole list is shown in the box, one problem a line, in a view that
                 // scrolls to its end.
                 auto* view = box->findChild<QPlainTextEdit*>();
                 ASSERT_NE(view, nullptr);
                 EXPECT_TRUE(view->isVisible());
                 EXPECT_TRUE(view->isReadOnly());
                 // One text block per problem: 300 blocks, none merged or split by the '\n' joins.
                 EXPECT_EQ(view->document()->blockCount(), 300);
                 // The view's rectangle, in the box's own coordinates, must lie inside the box.
                 EXPECT_TRUE(QRect(QPoint(0, 0), box->size()).contains(QRect(view->mapTo(box, QPoint(0, 0)), view->size())));
                 QScrollBar* scroll = view->verticalScrollBar();
                 // A maximum above 0 means the list is taller than the view, so it really scrolls.
                 EXPECT_GT(scroll->maximum(), 0);
                 scroll->setValue(scroll->maximum());
                 // A point 4 px in from the viewport's bottom-left corner. After scrolling to the
                 // end, the block under it must be the last numbered problem.
                 const QPoint bottom(4, view->viewport()->height() - 4);
                 EXPECT_EQ(view->cursorForPosition(bottom).block().text(), numbered.last());
                 // The keys reach the box from where its focus is.
                 QWidget* focus = QApplication::focusWidget();
                 // The key or click is sent to the focused widget if it lies inside the box, and
                 // otherwise to the box itself.
                 c.close(focus && box->isAncestorOf(focus) ? focus : box);
             }});
        // Guards against the answer never running, which would leave the expectations inside it
        // unchecked.
        EXPECT_TRUE(looked);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1], expected);
        // No modal widget remains, so the chosen way of closing really dismissed the box.
        EXPECT_FALSE(QApplication::activeModalWidget());
        // 301 lines is the header plus one " - " line per problem. log_view_clear resets the count
        // for the next case.
        EXPECT_EQ(new_log_lines().size(), 301);
        log_view_clear();
    }
}

// A missing image named like markup once turned the report into rich text: the first name
// rendered bold with the line breaks lost, and the second made the window read /dev/zero until
// it ran out of memory.
TEST_F(Checks, ARealCheckShowsFileNamesThatLookLikeMarkupAsTheyAre) {
    // Starts from the valid inputs, then replaces the CSV with two rows naming images that are not
    // in the folder, so the real check reports two problems.
    fill_valid_inputs();
    const QString bold = QStringLiteral("<b>bold</b>.png");
    const QString image = QStringLiteral("<img src=\"/dev/zero\">.png");
    // The second name holds double quotes, so its cell is quoted and each inner quote is doubled
    // as CSV requires.
    dir.write("in.csv", test_support::kCsvHeader + "<b>bold</b>.png,夏の海,海,,M,OFF,ON,OFF\r\n" +
                            "\"<img src=\"\"/dev/zero\"\">.png\",夏の海,海,,M,OFF,ON,OFF\r\n");
    const QStringList problems = morvu_uploader_gui::core::use_cases::collect_csv_check_errors({
        .csv_path = path_text(dir / "in.csv"),
        .images_dir = path_text(dir / "images"),
        .state_path = path_text(dir / "state"),
        .runtime_dir = path_text(dir / "runtime"),
        .sleep_value = 3,
    });
    // Confirms that the real check carries both names unchanged before anything about the box is
    // examined.
    ASSERT_EQ(problems.size(), 2);
    ASSERT_TRUE(problems[0].contains(bold));
    ASSERT_TRUE(problems[1].contains(image));

    QStringList visible_texts;
    const std::vector<SeenBox> boxes =
        answer_boxes([&] { widget<QPushButton>(*window, "csvCheckButton")->click(); },
                     {press(QMessageBox::Yes), [&](QWidget* box) {
                          // Every visible label with text must use plain text format, so markup is
                          // never interpreted. Label and view texts are gathered together to count
                          // where the report appears.
                          for (const QLabel* label : box->findChildren<QLabel*>()) {
                              if (!label->isVisible() || label->text().isEmpty()) continue;
                              EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
                              visible_texts << label->text();
                          }
                          for (const QPlainTextEdit* view : box->findChildren<QPlainTextEdit*>()) {
                              if (view->isVisible()) visible_texts << view->toPlainText();
                          }
                          press(QMessageBox::Ok)(box);
                      }});
    const QString report = QStringLiteral("1. ") + problems[0] + QStringLiteral("\n2. ") + problems[1];
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], message_box(QStringLiteral("CSVチェック"), report, QMessageBox::Warning));
    // The report appears exactly once among the visible texts, unaltered: not shown in both a
    // label and the view, and not partly rendered.
    EXPECT_EQ(visible_texts, QStringList{report});
    EXPECT_EQ(new_log_lines(), (QStringList{QStringLiteral("CSVチェック失敗:"), QStringLiteral(" - ") + problems[0],
                                            QStringLiteral(" - ") + problems[1]}));
}

// A problem of megabytes (its file-name cell) is shown whole, in lines the view can lay out.
TEST_F(Checks, AProblemOfMegabytesIsShownWholeInTheBox) {
    // A name of 3 × 1024 × 1024 = 3,145,728 'x' characters plus ".png" makes one problem of over
    // three million characters.
    const QString name = QString(3 * 1024 * 1024, u'x') + QStringLiteral(".png");
    check_answers({QStringLiteral("E2012: 画像ファイルが見つかりません (row=2): ") + name, QStringLiteral("b")});
    QString shown;
    int longest_line = 0;
    answer_boxes([&] { widget<QPushButton>(*window, "csvCheckButton")->click(); },
                 {press(QMessageBox::Yes), [&](QWidget* box) {
                      const auto* view = box->findChild<QPlainTextEdit*>();
                      ASSERT_NE(view, nullptr);
                      shown = view->toPlainText();
                      for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
                          // QTextBlock::length counts the block's closing separator, so a
                          // 1000-character line has length 1001.
                          longest_line = std::max(longest_line, static_cast<int>(block.length()));
                      }
                      press(QMessageBox::Ok)(box);
                  }});
    // Broken into lines, nothing lost or added but the breaks.
    EXPECT_EQ(QString(shown).remove(u'\n'),
              QStringLiteral("1. E2012: 画像ファイルが見つかりません (row=2): ") + name + QStringLiteral("2. b"));
    // The last line of the long problem ends exactly at ".png", and the second problem still
    // begins on its own line.
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".png\n2. b")));
    // Allows at most 1000 characters per line plus the separator that length counts.
    EXPECT_LE(longest_line, 1001);
}

// A passing check shows its success box only from the check button. validate_inputs with
// show_success_dialog false shows no box, and the run button moves straight on to its own
// question.
TEST_F(Checks, ARealCheckThatPassesShowsItsSuccessOnlyWhenAsked) {
    fill_valid_inputs();
    const std::vector<SeenBox> from_button = answer_boxes([&] { widget<QPushButton>(*window, "csvCheckButton")->click(); },
                                                          {press(QMessageBox::Yes), press(QMessageBox::Ok)});
    EXPECT_EQ(from_button,
              (std::vector<SeenBox>{confirmation(QStringLiteral("事前チェックの実行")),
                                    message_box(QStringLiteral("CSVチェック"),
                                                QStringLiteral("詳細チェックは成功しました。"), QMessageBox::Information)}));
    EXPECT_EQ(new_log_lines(), QStringList{QStringLiteral("CSVチェック成功（詳細チェック完了）。")});
    // sliced(1) skips the window's start record, leaving only the check's own record.
    EXPECT_EQ(records().sliced(1), QStringList{QStringLiteral("INFO|CSVチェック成功。")});

    bool passed = false;
    // No answers are given and none are needed: an empty result proves that no box appeared.
    EXPECT_EQ(answer_boxes([&] { passed = access(*window).validate_inputs({.show_success_dialog = false}); }, {}),
              std::vector<SeenBox>{});
    EXPECT_TRUE(passed);

    // Before an upload the passed check is followed by the upload's own question.
    const std::vector<SeenBox> from_run =
        answer_boxes([&] { widget<QPushButton>(*window, "runButton")->click(); }, {press(QMessageBox::No)});
    EXPECT_EQ(from_run, std::vector<SeenBox>{confirmation(QStringLiteral("投稿の開始"))});
    // Counts the lines from all three checks together; their wording is not compared here.
    EXPECT_EQ(new_log_lines().size(), 3);
}

// A missing image folder and a runtime field of a single blank make the real check fail with two
// problems. The run stops at the warning and never asks its question.
TEST_F(Checks, ARealCheckWithProblemsStopsTheRunBeforeItsQuestion) {
    fill_valid_inputs();
    widget<QLineEdit>(*window, "imagesDirLineEdit")->setText(path_text(dir / "no-such-folder"));
    widget<QLineEdit>(*window, "runtimeDirLineEdit")->setText(QStringLiteral(" "));
    // The same arguments the window sends: its trimming turns the blank runtime field into an
    // empty string.
    const QStringList problems = morvu_uploader_gui::core::use_cases::collect_csv_check_errors({
        .csv_path = path_text(dir / "in.csv"),
        .images_dir = path_text(dir / "no-such-folder"),
        .state_path = path_text(dir / "state"),
        .runtime_dir = QString(),
        .sleep_value = 3,
    });
    ASSERT_EQ(problems.size(), 2);

    const std::vector<SeenBox> boxes =
        answer_boxes([&] { widget<QPushButton>(*window, "runButton")->click(); }, {press(QMessageBox::Ok)});
    EXPECT_EQ(boxes,
              std::vector<SeenBox>{message_box(QStringLiteral("CSVチェック"),
                                               QStringLiteral("1. ") + problems[0] + QStringLiteral("\n2. ") + problems[1],
                                               QMessageBox::Warning)});
    EXPECT_EQ(new_log_lines(), (QStringList{QStringLiteral("CSVチェック失敗:"), QStringLiteral(" - ") + problems[0],
                                            QStringLiteral(" - ") + problems[1]}));
}

// A check that throws is reported in a warning that adds the exception text on a second line. The
// same warning stops the run button before any question.
TEST_F(Checks, ACheckThatFailsItselfIsReportedAndStartsNothing) {
    check = [](const CsvCheckArgs&) -> QStringList { throw std::runtime_error("the disk went away"); };
    const SeenBox warning =
        message_box(QStringLiteral("CSVチェック"), QStringLiteral("CSVチェックを実行できませんでした。\nthe disk went away"),
                    QMessageBox::Warning);

    // Starts true, so a false can only come from the call itself.
    bool passed = true;
    EXPECT_EQ(answer_boxes([&] { passed = access(*window).validate_inputs({.show_success_dialog = true}); },
                           {press(QMessageBox::Ok)}),
              std::vector<SeenBox>{warning});
    EXPECT_FALSE(passed);
    // The run goes no further: no question.
    EXPECT_EQ(answer_boxes([&] { widget<QPushButton>(*window, "runButton")->click(); }, {press(QMessageBox::Ok)}),
              std::vector<SeenBox>{warning});

    const QString line = QStringLiteral("CSVチェックを実行できませんでした: the disk went away");
    // Each of the two failed attempts writes one log line and one ERROR record with the same text.
    EXPECT_EQ(new_log_lines(), (QStringList{line, line}));
    EXPECT_EQ(records().filter(QStringLiteral("ERROR|")),
              (QStringList{QStringLiteral("ERROR|") + line, QStringLiteral("ERROR|") + line}));
    // The run button stays enabled, so the failure does not leave the window looking busy.
    EXPECT_TRUE(widget<QPushButton>(*window, "runButton")->isEnabled());
}

// run_handler catches exceptions from the handler. A std::exception contributes its message;
// anything else gets a fixed unknown-error text. The log view and the log record use different
// wording.
TEST_F(Checks, AFailureLeavingAnEventHandlerIsReportedAndTheWindowGoesOn) {
    access(*window).run_handler([] { throw std::runtime_error("boom"); });
    access(*window).run_handler([] { throw 42; });
    EXPECT_EQ(new_log_lines(), (QStringList{QStringLiteral("予期せぬエラーが発生しました: boom"),
                                            QStringLiteral("予期せぬエラーが発生しました: 不明なエラー")}));
    const QStringList errors = records().filter(QStringLiteral("ERROR|"));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[0], QStringLiteral("ERROR|イベント処理で予期せぬエラーが発生しました: boom"));
    // The trace follows its record.
    EXPECT_TRUE(records().contains(QStringLiteral("std::runtime_error: boom")));

    // Still wired and answering.
    widget<QPushButton>(*window, "stopButton")->setEnabled(true);
    // With no task running, the stop handler only reports that there is nothing to stop. Its reply
    // shows the buttons are still connected after the failures.
    widget<QPushButton>(*window, "stopButton")->click();
    EXPECT_EQ(new_log_lines().last(), QStringLiteral("実行中タスクがないため停止対象がありません。"));
}
