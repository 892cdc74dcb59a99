// The program's entry, run as the user runs it: the built executable, copied into an
// application tree of its own with a form and a log configuration beside it, as a child process.

#include "gui/x11_windows.h"
#include "support/app_tree.h"
#include "support/test_files.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace test_support;
using namespace std::chrono_literals;

namespace {

// Records are compared as level, a bar, then the message.
const QString kStartRecord = QStringLiteral("INFO|MORVU Uploader GUI を起動します。");
const QString kWindowRecord = QStringLiteral("INFO|メインウィンドウを初期化しました。");
// A failure record is this prefix followed by the error's text.
const QString kFailurePrefix = QStringLiteral("ERROR|GUI起動に失敗しました: ");

QByteArray shipped_form() { return read_bytes(shipped_form_file()); }

// `form` with one piece replaced; the piece must be there.
QByteArray form_with(QByteArray form, const QByteArray& piece, const QByteArray& replacement) {
    // EXPECT rather than ASSERT: a missing piece fails the test, but replace still returns the
    // form unchanged so the case goes on.
    EXPECT_TRUE(form.contains(piece)) << piece.toStdString();
    return form.replace(piece, replacement);
}

class Entry : public ::testing::Test {
protected:
    // Also called once per case in the table-driven test, rewriting the form and the log
    // configuration so one case's edits never reach the next.
    void SetUp() override { tree.with_log_config().with_form(); }

    void write_form(const QByteArray& form) { tree.with_form(form); }

    QStringList records() const { return tree.log_records(); }

    // Runs the program where the window can only fail: there is no display to close it on.
    ProgramRun run_offscreen() const {
        const ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
        return run_program(tree.program, {}, root.path());
    }

    // Declared before tree on purpose: tree's initializer reads root.path(), so root must be
    // constructed first.
    TempDir root;
    AppTree tree{root.path(), MORVU_UPLOADER_PATH};
};

}  // namespace

TEST_F(Entry, AFailureInTheWindowIsRecordedAndEndsTheStartWithStatusOne) {
    const QByteArray form = shipped_form();
    const struct {
        const char* name;
        std::function<void()> arrange;
        QString message;
    } cases[] = {
        {"form missing", [&] { fs::remove(tree.form_file()); },
         QStringLiteral("E1001: UIファイルの読み込みに失敗しました。")},
        {"form not a form", [&] { write_form("<ui version=\"4.0\"><widget class="); },
         QStringLiteral("E1001: UIファイルの読み込みに失敗しました。")},
        {"no runButton", [&] { write_form(form_with(form, "name=\"runButton\"", "name=\"startButton\"")); },
         QStringLiteral("E1002: 必須UI要素が見つかりません: runButton")},
        {"logTextEdit a plain-text edit",
         [&] {
             // Only the class changes and the name stays. A widget of the wrong class is therefore
             // reported the same as a missing one.
             write_form(form_with(form, "class=\"QTextEdit\" name=\"logTextEdit\"",
                                  "class=\"QPlainTextEdit\" name=\"logTextEdit\""));
         },
         QStringLiteral("E1002: 必須UI要素が見つかりません: logTextEdit")},
        {"no csvPathButton and no abortedCountLabel",
         [&] {
             // Two required elements are gone, yet the expected message names only csvPathButton.
             // The report therefore names one element, not both.
             write_form(form_with(form_with(form, "name=\"abortedCountLabel\"", "name=\"gone1\""), "name=\"csvPathButton\"",
                                  "name=\"gone2\""));
         },
         QStringLiteral("E1002: 必須UI要素が見つかりません: csvPathButton")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Removing the log folder after SetUp means each case's records start empty. Without this,
        // the two records per case would pile up across cases.
        fs::remove_all(tree.app_dir / "log");
        c.arrange();
        const ProgramRun run = run_offscreen();
        EXPECT_EQ(run.exit_code, 1) << run.err.toStdString();
        // Exactly two records: the start and the failure. The window's own record must never
        // appear.
        EXPECT_EQ(records(), (QStringList{kStartRecord, kFailurePrefix + c.message}));
        // The report on standard error names the error's type and text.
        EXPECT_TRUE(run.err.contains(QStringLiteral("KeruSystemError: ") + c.message)) << run.err.toStdString();
    }
}

TEST_F(Entry, ASettingsFileThatIsNotJsonEndsTheStartAfterBothRecords) {
    // Cut off mid-object, so the settings file cannot parse as JSON.
    write_file(tree.app_dir / "data" / "settings.json", "{\"images_dir\": ");
    const ProgramRun run = run_offscreen();
    EXPECT_EQ(run.exit_code, 1);
    const QStringList written = records();
    ASSERT_EQ(written.size(), 2) << written.join(u'\n').toStdString();
    EXPECT_EQ(written[0], kStartRecord);
    // The failure message starts with the settings file's path, so the record shows which file
    // could not be read.
    EXPECT_TRUE(written[1].startsWith(kFailurePrefix + text_of(tree.app_dir / "data" / "settings.json")))
        << written[1].toStdString();
    // Nothing replaced the broken file.
    EXPECT_EQ(read_bytes(tree.app_dir / "data" / "settings.json"), QByteArray("{\"images_dir\": "));
}

TEST_F(Entry, ALogConfigurationThatCannotBeAppliedEndsTheStartWithoutARecord) {
    // LOUD is not a level the configuration accepts. The program must exit with status 1 and a
    // report on standard error, before writing any record or settings.
    tree.with_log_config(
        "[logger]\nlevel = LOUD\nhandlers = app_file\n\n[handler_app_file]\ntype = file\npath = %(log_file)s\n");
    const ProgramRun run = run_offscreen();
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_FALSE(run.err.isEmpty());
    EXPECT_EQ(records(), QStringList());
    EXPECT_FALSE(fs::exists(tree.app_dir / "data" / "settings.json"));
}

TEST_F(Entry, ClosingTheWindowEndsTheProgramWithStatusZero) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    x11_windows::Display display;
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removing the variable lets the child pick the real display instead of inheriting an
    // offscreen platform, so its window can appear and be closed.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    // Arguments of its own change nothing: they only reach QApplication.
    program.start(text_of(tree.program), {QStringLiteral("--no-such-option"), QStringLiteral("extra")});
    ASSERT_TRUE(program.waitForStarted(120000));

    const x11_windows::WindowId window =
        display.wait_for_window("MORVU Uploader", static_cast<long>(program.processId()), 120s);
    ASSERT_NE(window, 0u) << "the window never showed";
    // Closing the window through the display, as a user would, must end the child normally with
    // status 0 and only the start and window records.
    display.request_close(window);
    ASSERT_TRUE(program.waitForFinished(120000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    EXPECT_EQ(records(), (QStringList{kStartRecord, kWindowRecord}));
    // Building and closing the window wrote no settings.
    EXPECT_FALSE(fs::exists(tree.app_dir / "data" / "settings.json"));
}
