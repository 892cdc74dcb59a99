// The application log in this process: record merging, text forms, levels, the trace of
// an error record, the configuration file's failures and records of two threads.
#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/logging_utils.h"
#include "support/file_size_limit.h"
#include "support/test_files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace morvu_uploader_gui;
using namespace morvu_uploader_gui::logging_utils;
using namespace test_support;

namespace {

// Points the log at one file in a temporary folder, with a bare "LEVEL|message" format.
class LogToFile : public ::testing::Test {
protected:
    // The handler section is appended after the logger section, and handler_extra after the
    // handler's format line, so extra keys land in [handler_out]; the default logger section sets
    // INFO and lists only that handler.
    void configure(const QByteArray& logger_section = "[logger]\nlevel = INFO\nhandlers = out\n",
                   const QByteArray& handler_extra = "") {
        ASSERT_TRUE(dir_.isValid());
        // log_ is set first because its path is written into the handler section and lines() reads
        // it later.
        log_ = fs::path(dir_.path().toStdString()) / "out.log";
        const QByteArray ini = logger_section +
                               "\n[handler_out]\ntype = file\npath = " + QByteArray::fromStdString(log_.string()) +
                               "\nformat = %(levelname)s|%(message)s\n" + handler_extra;
        // The file goes into a "conf" subfolder so that the call below can pass the folder instead
        // of the file.
        write_file(fs::path(dir_.path().toStdString()) / "conf" / "logging.ini", ini);
        // A folder as the argument stands for its logging.ini.
        configure_logging(fs::path(dir_.path().toStdString()) / "conf");
    }
    // SkipEmptyParts drops the empty piece after the final newline; a record with a trace yields
    // one element per trace line.
    QStringList lines() const { return QString::fromUtf8(read_bytes(log_)).split(u'\n', Qt::SkipEmptyParts); }
    // An absent configuration file is accepted and leaves INFO enabled, as the CommentsBlankLines
    // test checks, so later tests do not write into this folder after it is removed.
    void TearDown() override { configure_logging(fs::path(dir_.path().toStdString()) / "no-such-config.ini"); }

    QTemporaryDir dir_;
    fs::path log_;
};

}  // namespace

// Arguments are merged only when the "%s" placeholders match them one for one: with no arguments
// the text is written verbatim, "%%" becomes "%" only on a merge, and an inserted argument such as
// "%s" is not expanded again. A count mismatch, "%d" or a trailing lone "%" drops the whole record
// rather than writing it raw.
TEST_F(LogToFile, MessagesAreMergedOnlyWhenTheyFitTheirArguments) {
    configure();
    const struct {
        QString message;
        QStringList args;
        const char* written;  // nullptr: the record is dropped
    } cases[] = {
        {QStringLiteral("100% done %s %d"), {}, "100% done %s %d"},
        {QStringLiteral("CSV実行完了: %s"), {QStringLiteral("/data/result.csv")}, "CSV実行完了: /data/result.csv"},
        {QStringLiteral("%s=%s"), {QStringLiteral("a"), QStringLiteral("%s")}, "a=%s"},
        {QStringLiteral("%s%% of %s"), {QStringLiteral("50"), QStringLiteral("rows")}, "50% of rows"},
        {QStringLiteral("%s and %s"), {QStringLiteral("one")}, nullptr},
        {QStringLiteral("only %s"), {QStringLiteral("one"), QStringLiteral("two")}, nullptr},
        {QStringLiteral("%d rows"), {QStringLiteral("3")}, nullptr},
        {QStringLiteral("ends in %"), {QStringLiteral("x")}, nullptr},
    };
    // Only cases with a written text add an expected line, in order, so a dropped record shows up
    // as a missing line.
    QStringList expected;
    for (const auto& c : cases) {
        logger().log(Level::info, c.message, c.args);
        if (c.written) expected << QStringLiteral("INFO|") + QString::fromUtf8(c.written);
    }
    EXPECT_EQ(lines(), expected);
}

TEST_F(LogToFile, ArgumentsTakeTheirTextForm) {
    // bool gives True or False, the integer and double give their shortest decimal form (4.5), the
    // path gives its text, and QString and UTF-8 char pointers pass through unchanged; an
    // exception argument gives its what() text.
    configure();
    log_info(QStringLiteral("%s|%s|%s|%s|%s|%s|%s"), true, false, -42, 4.5, fs::path("/tmp/ログ"), QStringLiteral("日本語"),
             "utf-8 bytes ✓");
    log_error(QStringLiteral("failed: %s"), std::runtime_error("boom"));
    EXPECT_EQ(lines(), (QStringList{QStringLiteral("INFO|True|False|-42|4.5|/tmp/ログ|日本語|utf-8 bytes ✓"),
                                    QStringLiteral("ERROR|failed: boom")}));
}

// The stamp of 100 "%c" conversions must arrive whole, 2400 characters, with no truncation; the
// check that all 100 copies are identical shows that one time value is formatted for the whole
// stamp.
TEST_F(LogToFile, LongDateFormatGivesItsWholeTimeStamp) {
    ASSERT_TRUE(dir_.isValid());
    log_ = fs::path(dir_.path().toStdString()) / "out.log";
    QByteArray repeated;
    for (int i = 0; i < 100; ++i) repeated += "%c";  // each one 24 characters long here
    write_file(fs::path(dir_.path().toStdString()) / "logging.ini",
               "[logger]\nhandlers = out\n[handler_out]\ntype = file\npath = " + QByteArray::fromStdString(log_.string()) +
                   "\nformat = %(asctime)s|%(message)s\ndatefmt = " + repeated + "\n");
    configure_logging(fs::path(dir_.path().toStdString()) / "logging.ini");
    // The logger section here has no level key, yet an INFO record is still written.
    log_info(QStringLiteral("stamped"));
    ASSERT_EQ(lines().size(), 1);
    const QString stamp = lines()[0].section(u'|', 0, 0);
    ASSERT_EQ(stamp.size(), 100 * 24) << lines()[0].toStdString();
    EXPECT_EQ(stamp, stamp.left(24).repeated(100));
    EXPECT_TRUE(lines()[0].endsWith(QStringLiteral("|stamped")));
}

// The logger level and the handler level both filter. At INFO a debug record is dropped, and
// reconfiguring to DEBUG takes effect on the same logger() object. A handler level of ERROR drops
// an INFO record even though the logger lets it pass.
TEST_F(LogToFile, LevelsOfTheLoggerAndOfTheDestination) {
    configure();
    EXPECT_FALSE(logger().is_debug_enabled());
    logger().debug(QStringLiteral("dropped"));
    logger().info(QStringLiteral("kept"));
    EXPECT_EQ(lines(), QStringList{QStringLiteral("INFO|kept")});

    configure("[logger]\nlevel = DEBUG\nhandlers = out\n");
    EXPECT_TRUE(logger().is_debug_enabled());
    logger().debug(QStringLiteral("now %s"), QStringLiteral("kept"));
    // last() keeps the check valid whether or not the earlier records remain in the file after
    // reconfiguring.
    EXPECT_EQ(lines().last(), QStringLiteral("DEBUG|now kept"));

    configure("[logger]\nlevel = DEBUG\nhandlers = out\n", "level = ERROR\n");
    log_info(QStringLiteral("below the destination's level"));
    log_error(QStringLiteral("at it"));
    EXPECT_EQ(lines().last(), QStringLiteral("ERROR|at it"));
    EXPECT_FALSE(lines().contains(QStringLiteral("INFO|below the destination's level")));
}

// exception() writes the record line, then the type and text of the exception being handled, then
// a "Caused by:" line for each cause taken from its cause field. The trace lines carry no "LEVEL|"
// prefix, so the format applies only to the first line. With no exception being handled, only the
// record line is written.
TEST_F(LogToFile, ErrorRecordCarriesTheExceptionAndItsCauses) {
    configure();
    try {
        try {
            throw std::runtime_error("Timeout 30000ms exceeded.");
        } catch (...) {
            throw errors::KeruSystemError(QStringLiteral("E2033: 投稿処理に失敗しました。"),
                                          {.code = QStringLiteral("E2033"), .cause = std::current_exception()});
        }
    } catch (...) {
        logger().exception(QStringLiteral("task %s failed"), QStringLiteral("run"));
    }
    logger().exception(QStringLiteral("no exception being handled"));
    EXPECT_EQ(lines(), (QStringList{
                           QStringLiteral("ERROR|task run failed"),
                           QStringLiteral("morvu_uploader_gui::errors::KeruSystemError: E2033: 投稿処理に失敗しました。"),
                           QStringLiteral("Caused by: std::runtime_error: Timeout 30000ms exceeded."),
                           QStringLiteral("ERROR|no exception being handled"),
                       }));
}

TEST_F(LogToFile, RecordsOfTwoThreadsNeverMixWithinALine) {
    configure();
    // β takes two bytes in UTF-8, so the two records differ in byte length as well as in content.
    const QString a = QString(300, u'a');
    const QString b = QString(300, u'β');
    constexpr int kRecords = 2000;
    const auto writer = [](const QString& text) {
        for (int i = 0; i < kRecords; ++i) log_info(QStringLiteral("%s"), text);
    };
    std::thread first(writer, a);
    std::thread second(writer, b);
    first.join();
    second.join();
    const QStringList written = lines();
    // The line count shows that no record was lost, and the per-line check shows that no two
    // records were interleaved.
    ASSERT_EQ(written.size(), 2 * kRecords);
    for (const QString& line : written) {
        ASSERT_TRUE(line == QStringLiteral("INFO|") + a || line == QStringLiteral("INFO|") + b)
            << line.left(80).toStdString();
    }
}

// Each case writes a configuration that must be refused with a std::runtime_error whose message
// contains its hint and names the file.
TEST(LogConfiguration, FilesThatCannotBeAppliedFail) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root(dir.path().toStdString());
    // A valid stderr handler is appended so that the junk-line case fails only because of its junk
    // line, not because of a missing handler.
    const QByteArray good_handler = "[handler_f]\ntype = stderr\n";
    const auto file_handler = [](const fs::path& log) {
        return "[logger]\nhandlers = f\n[handler_f]\ntype = file\npath = " + QByteArray::fromStdString(log.string()) + "\n";
    };
    // Opening a pipe without a reader for writing would block the start-up for good.
    ASSERT_EQ(mkfifo((root / "pipe.log").c_str(), 0600), 0);
    fs::create_directories(root / "folder.log");
    const struct {
        const char* what;
        QByteArray ini;
        // hint: the text the error message must contain, usually the line number, the offending
        // value or the section name.
        const char* hint;
    } cases[] = {
        {"unclosed section", "[logger\nlevel = INFO\n", "line 1"},
        {"junk line", "[logger]\nhandlers = f\nthis is not a setting\n" + good_handler, "line 3"},
        {"setting before any section", "level = INFO\n[logger]\n", "line 1"},
        {"no logger section", good_handler, "[logger]"},
        {"unknown section", "[logger]\n[formatters]\n", "[formatters]"},
        {"unknown level", "[logger]\nlevel = LOUD\n", "LOUD"},
        {"lower-case level", "[logger]\nlevel = info\n", "info"},
        {"unknown key", "[logger]\nlevle = INFO\n", "levle"},
        {"key set twice", "[logger]\nlevel = INFO\nlevel = ERROR\n", "twice"},
        {"section twice", "[logger]\n[logger]\n", "twice"},
        {"listed handler without section", "[logger]\nhandlers = missing\n", "[handler_missing]"},
        {"handler without type", "[logger]\nhandlers = f\n[handler_f]\nlevel = INFO\n", "type"},
        {"unknown handler type", "[logger]\nhandlers = f\n[handler_f]\ntype = syslog\n", "type"},
        {"file handler without path", "[logger]\nhandlers = f\n[handler_f]\ntype = file\n", "path"},
        {"unknown placeholder in path", "[logger]\nhandlers = f\n[handler_f]\ntype = file\npath = %(home)s/app.log\n",
         "%(log_file)s"},
        {"unknown record field", "[logger]\nhandlers = f\n[handler_f]\ntype = stderr\nformat = %(thread)s\n", "thread"},
        {"stray % in format", "[logger]\nhandlers = f\n[handler_f]\ntype = stderr\nformat = 100% %(message)s\n", "format"},
        // Date formats that a C runtime may refuse by ending the process, at the first record.
        {"unknown date conversion", "[logger]\nhandlers = f\n[handler_f]\ntype = stderr\ndatefmt = %Y %Q\n",
         "[handler_f] datefmt: %Q"},
        {"% at the end of the date format", "[logger]\nhandlers = f\n[handler_f]\ntype = stderr\ndatefmt = %H:%M %\n",
         "[handler_f] datefmt: a % at the end"},
        {"%E before a letter it does not take", "[logger]\nhandlers = f\n[handler_f]\ntype = stderr\ndatefmt = %Ed\n",
         "%Ed"},
        {"%# flag", "[logger]\nhandlers = f\n[handler_f]\ntype = stderr\ndatefmt = %#d\n", "%#d"},
        {"destination cannot be opened",
         "[logger]\nhandlers = f\n[handler_f]\ntype = file\npath = " +
             QByteArray::fromStdString((root / "missing" / "app.log").string()) + "\n",
         "cannot be opened"},
        {"log file is a pipe", file_handler(root / "pipe.log"), "not a regular file"},
        {"log file is a device", file_handler("/dev/null"), "not a regular file"},
        {"log file is a folder", file_handler(root / "folder.log"), "not a regular file"},
        {"not UTF-8", "[logger]\n; caf\xE9\n", "UTF-8"},
        {"byte-order mark", "\xEF\xBB\xBF[logger]\n", "byte-order mark"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = root / "logging.ini";
        write_file(file, c.ini);
        try {
            configure_logging(file);
            ADD_FAILURE() << "configure_logging accepted the file";
        } catch (const std::runtime_error& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QString::fromUtf8(c.hint))) << error.what();
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("logging.ini"))) << error.what();
        }
    }
    // The log folder under the base directory is expected to exist after all these attempts, the
    // failed ones included.
    EXPECT_TRUE(fs::is_directory(_resolve_base_dir() / "log"));

    // Something that exists but is no readable file fails too; it is not taken as absent.
    fs::create_directories(root / "folder" / "logging.ini");
    EXPECT_THROW(configure_logging(root / "folder"), std::runtime_error);
    // An absent file is accepted without an exception, which also resets the logger for the tests
    // that follow.
    configure_logging(root / "absent.ini");
}

// CRLF line ends, ";" and "#" comments, blank lines and spaces around key and value are all
// accepted. An empty handlers list is valid, so records go nowhere, and a handler section that is
// not listed is allowed but unused.
TEST(LogConfiguration, CommentsBlankLinesAndEmptyHandlerList) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path file = fs::path(dir.path().toStdString()) / "logging.ini";
    write_file(file, "; comment\r\n# another\r\n\r\n[logger]\r\n  level=ERROR  \r\nhandlers =\r\n[handler_unused]\r\n");
    configure_logging(file);
    EXPECT_FALSE(logger().is_enabled_for(Level::info));
    EXPECT_TRUE(logger().is_enabled_for(Level::error));
    log_error(QStringLiteral("goes nowhere"));
    // Pointing at an absent file brings back the state in which INFO is enabled.
    configure_logging(fs::path(dir.path().toStdString()) / "absent.ini");
    EXPECT_TRUE(logger().is_enabled_for(Level::info));
}

TEST(LogConfiguration, RecordThatCannotBeWrittenIsDroppedAndLeavesNothingBehind) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path root(dir.path().toStdString());
    write_file(root / "full.ini", "[logger]\nhandlers = f\n[handler_f]\ntype = file\npath = " +
                                      QByteArray::fromStdString((root / "full.log").string()) + "\n");
    // Configured before the limit so that opening the file still succeeds and only the writes
    // fail.
    configure_logging(root / "full.ini");
    {
        // As on a full disk, every write fails.
        const FileSizeLimit full(0);
        // Neither call may throw: a failed write drops the record silently.
        log_info(QStringLiteral("lost %s"), QStringLiteral("record"));
        log_error(QStringLiteral("lost too"));
    }
    // Size zero shows that no part of either record was left in the file.
    EXPECT_EQ(fs::file_size(root / "full.log"), 0u);

    const fs::path log = root / "out.log";
    write_file(root / "file.ini", "[logger]\nhandlers = f\n[handler_f]\ntype = file\nformat = %(message)s\npath = " +
                                      QByteArray::fromStdString(log.string()) + "\n");
    configure_logging(root / "file.ini");
    log_info(QStringLiteral("kept"));
    // The exact bytes show that with format "%(message)s" a record is its message plus one newline
    // and nothing else.
    EXPECT_EQ(read_bytes(log), "kept\n");
    configure_logging(root / "absent.ini");
}
