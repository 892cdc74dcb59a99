// The application folder comes from the executable's real location, and the log and
// settings defaults land there, whatever the working folder or the way the program was
// started. Runs the probe program through links and from copied application trees.
#include "morvu_uploader_gui/app_folders.h"
#include "morvu_uploader_gui/logging_utils.h"
#include "morvu_uploader_gui/path_text.h"
#include "morvu_uploader_gui/settings.h"
#include "support/app_tree.h"
#include "support/test_files.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace morvu_uploader_gui;
using namespace test_support;

namespace {

// Resolves links in the temporary path, so expected paths compare equal to the canonical ones the
// probe reports.
fs::path temp_root(const QTemporaryDir& dir) { return fs::canonical(dir.path().toStdString()); }

// False for a folder that does not exist, so each check also proves the folder was created.
bool is_empty_dir(const fs::path& dir) { return fs::is_directory(dir) && fs::is_empty(dir); }

}  // namespace

TEST(AppFolders, RuleOnTheExecutablePath) {
    // The application folder is the parent of the executable's folder.
    EXPECT_EQ(app_folders::app_dir_of("/opt/morvu/bin/morvu_uploader"), fs::path("/opt/morvu"));
    EXPECT_EQ(app_folders::app_dir_of("/bin/morvu_uploader"), fs::path("/"));
    // In the root folder there is no folder above the executable's folder.
    EXPECT_THROW(app_folders::app_dir_of("/morvu_uploader"), std::runtime_error);
}

TEST(AppFolders, InProcessBothModulesAgreeOnTheFolderAboveTheTestExecutable) {
    // /proc/self/exe is the Linux link to the running executable. Resolving it keeps the expected
    // folder independent of how the test was started.
    const fs::path executable_dir = fs::canonical("/proc/self/exe").parent_path();
    const fs::path expected = executable_dir.parent_path();
    EXPECT_EQ(settings::resolve_app_dir(), expected);
    EXPECT_EQ(logging_utils::_resolve_base_dir(), expected);
    // package_dir stays inside the executable's own folder, unlike the other two.
    EXPECT_EQ(app_folders::package_dir(), executable_dir / "morvu_uploader_gui");
}

TEST(AppFolders, SameFolderThroughLinksUnderAnyNameFromAnyWorkingFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root = temp_root(dir);
    const fs::path real_probe = fs::canonical(MORVU_PROBE_PATH);
    // Two levels above the resolved probe: the folder that every case below must report.
    const fs::path expected = real_probe.parent_path().parent_path();

    fs::create_directories(root / "links" / "bin");
    // One link has another name in a folder of its own, and the other links the whole bin folder.
    // Neither lies under the real tree, so only resolving the links leads to the expected folder.
    fs::create_symlink(real_probe, root / "links" / "bin" / "another-name");
    fs::create_directory_symlink(real_probe.parent_path(), root / "linked-bin");
    fs::create_directories(root / "elsewhere" / "deeper");

    const struct {
        const char* how;
        fs::path program;
        fs::path working_dir;
    } cases[] = {
        {"directly, working folder elsewhere", real_probe, root / "elsewhere" / "deeper"},
        {"through a link under another name", root / "links" / "bin" / "another-name", root / "links"},
        {"through a linked folder", root / "linked-bin" / "foundation_probe", root},
        {"working folder is the link's folder", root / "links" / "bin" / "another-name", root / "links" / "bin"},
    };
    // Each case changes only the program path or the working folder, never the target, so every
    // case must print the same two folders.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const ProgramRun run = run_program(c.program, {QStringLiteral("dirs")}, c.working_dir);
        ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
        EXPECT_EQ(output_value(run.out, QStringLiteral("app_dir")), path_text(expected));
        EXPECT_EQ(output_value(run.out, QStringLiteral("base_dir")), path_text(expected));
    }
}

TEST(AppFolders, CopiedProgramUsesTheTreeItLiesIn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const AppTree tree(temp_root(dir), MORVU_PROBE_PATH);
    // A link to the copy must lead to the copy's tree, not to the tree of the original probe.
    fs::create_symlink(tree.program, temp_root(dir) / "shortcut");
    for (const fs::path& program : {tree.program, temp_root(dir) / "shortcut"}) {
        // With / as the working folder, nothing found relative to it could match the tree.
        const ProgramRun run = run_program(program, {QStringLiteral("dirs")}, "/");
        ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
        EXPECT_EQ(output_value(run.out, QStringLiteral("app_dir")), path_text(tree.app_dir));
        EXPECT_EQ(output_value(run.out, QStringLiteral("base_dir")), path_text(tree.app_dir));
    }
}

TEST(AppFolders, FallbackLogWritesInfoAndAboveToStandardErrorAndCreatesAnEmptyLogFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const AppTree tree(temp_root(dir), MORVU_PROBE_PATH);
    // No logging configuration is put into the tree, so the probe falls back to its built-in
    // logging.
    const ProgramRun run = run_program(tree.program, {QStringLiteral("log")}, temp_root(dir));
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();

    // The fallback makes the log folder but writes no file in it.
    EXPECT_TRUE(is_empty_dir(tree.app_dir / "log"));
    EXPECT_EQ(output_value(run.out, QStringLiteral("debug_enabled")), QStringLiteral("False"));
    // Each message line starts with a year/month/day hour:minute:second stamp of this shape and
    // one space.
    const QString stamp = QStringLiteral(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
    // Anchored at both ends, so any extra output on standard error, a debug line included, fails
    // the match. The trace adds the exception's line after its message.
    const QRegularExpression expected(
        QStringLiteral("^") + stamp + QStringLiteral("INFO 100% sure\n") + stamp + QStringLiteral("INFO 日本語 and 42\n") +
        stamp + QStringLiteral("ERROR failed: True\n") + stamp +
        QStringLiteral("ERROR with trace\n"
                       "morvu_uploader_gui::errors::KeruSystemError: E2033: 投稿処理に失敗しました。\n$"));
    EXPECT_TRUE(expected.match(run.err).hasMatch()) << run.err.toStdString();
}

TEST(AppFolders, ShippedConfigurationSendsInfoAndAboveToAppLogOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    AppTree tree(temp_root(dir), MORVU_PROBE_PATH);
    tree.with_shipped_log_config();

    const ProgramRun run = run_program(tree.program, {QStringLiteral("log")}, "/");
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    // With the shipped configuration, nothing goes to standard error.
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    const QString log = QString::fromUtf8(read_bytes(tree.app_dir / "log" / "app.log"));
    const QStringList lines = log.split(u'\n', Qt::SkipEmptyParts);
    // Five lines: the four messages seen in the fallback test plus the exception line of the
    // trace.
    ASSERT_EQ(lines.size(), 5) << log.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} INFO 100% sure$)"))
                    .match(lines[0])
                    .hasMatch());
    // Index 3 is the fourth message; its trace line follows as the fifth.
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral(" ERROR with trace")));
    EXPECT_FALSE(log.contains(QStringLiteral("hidden debug")));
}

TEST(AppFolders, UnusableConfigurationFailsAfterTheLogFolderExists) {
    const struct {
        const char* what;
        QByteArray ini;
    } cases[] = {
        {"bad syntax", "[logger\nlevel = INFO\n"},
        {"a line that is no setting", "[logger]\nlevel INFO\n"},
        {"a log file that cannot be opened",
         "[logger]\nhandlers = f\n[handler_f]\ntype = file\npath = /nonexistent-folder/app.log\n"},
    };
    // Each case gets a fresh tree, so a log folder left by an earlier case cannot satisfy the
    // check.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        AppTree tree(temp_root(dir), MORVU_PROBE_PATH);
        tree.with_log_config(c.ini);
        const ProgramRun run = run_program(tree.program, {QStringLiteral("log")}, "/");
        // The run fails with exit code 1 and a message naming logging.ini, while the log folder
        // already exists but stays empty.
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("probe failed: "))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("logging.ini"))) << run.err.toStdString();
        EXPECT_TRUE(is_empty_dir(tree.app_dir / "log"));
    }
}

TEST(AppFolders, ConfigurationFolderArgumentAndLogFilePlaceholder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const AppTree tree(temp_root(dir), MORVU_PROBE_PATH);
    const fs::path config_dir = temp_root(dir) / "conf";
    // The %(log_file)s placeholder in path becomes the tree's log/app.log, which is where the
    // check below reads it. The DEBUG level lets the hidden debug line through.
    write_file(config_dir / "logging.ini",
               "[logger]\nlevel = DEBUG\nhandlers = f\n\n[handler_f]\ntype = file\npath = %(log_file)s\n"
               "format = %(levelname)s:%(name)s:%(message)s\n");
    // The second argument names the folder holding logging.ini, which is then used instead of the
    // tree's own.
    const ProgramRun run =
        run_program(tree.program, {QStringLiteral("log"), QString::fromStdString(config_dir.string())}, "/");
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_EQ(output_value(run.out, QStringLiteral("debug_enabled")), QStringLiteral("True"));
    const QString log = QString::fromUtf8(read_bytes(tree.app_dir / "log" / "app.log"));
    EXPECT_TRUE(
        log.startsWith(QStringLiteral("DEBUG:morvu_uploader_gui:hidden debug\n"
                                      "INFO:morvu_uploader_gui:100% sure\n")))
        << log.toStdString();
}

TEST(AppFolders, DefaultSettingsPathLiesInTheDataFolderOfTheTree) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const AppTree tree(temp_root(dir), MORVU_PROBE_PATH);
    const fs::path file = tree.app_dir / "data" / "settings.json";

    ProgramRun run = run_program(tree.program, {QStringLiteral("load")}, "/");
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    EXPECT_EQ(output_value(run.out, QStringLiteral("state_path")), path_text(tree.app_dir / "data"));
    EXPECT_EQ(output_value(run.out, QStringLiteral("runtime_dir")), path_text(tree.app_dir / "runtime"));
    // state_path is the data folder, not the file. Loading without settings.json creates only the
    // folder.
    EXPECT_TRUE(is_empty_dir(tree.app_dir / "data")) << "loading without a file creates the folder only";

    run = run_program(tree.program, {QStringLiteral("save")}, "/");
    ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    // The saved file has CRLF line ends and two-space indents, and the non-ASCII folder name is
    // written as UTF-8, not escaped.
    EXPECT_TRUE(read_bytes(file).startsWith("{\r\n  \"images_dir\": \"/画像\",\r\n"));
    run = run_program(tree.program, {QStringLiteral("load")}, "/");
    // Loading again reads back what save wrote.
    EXPECT_EQ(output_value(run.out, QStringLiteral("images_dir")), QStringLiteral("/画像"));
    EXPECT_EQ(output_value(run.out, QStringLiteral("sleep_value")), QStringLiteral("5"));
}
