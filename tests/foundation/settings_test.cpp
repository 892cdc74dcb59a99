// The settings file: the exact bytes written, the conversion of every kind of JSON value,
// the login-state path rule, the files that fail to load and the one-step replacement.
#include "morvu_uploader_gui/path_text.h"
#include "morvu_uploader_gui/settings.h"
#include "support/file_size_limit.h"
#include "support/test_files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <optional>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace morvu_uploader_gui;
using namespace morvu_uploader_gui::settings;
using namespace test_support;

namespace {

// load_text writes raw bytes to settings.json and then loads that file, so a test can feed any
// text, valid JSON or not. entries() lists the file names in the root, which is how failed saves
// are shown to leave no temporary file behind.
class SettingsFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    fs::path root() const { return fs::path(dir_.path().toStdString()); }
    fs::path file() const { return root() / "settings.json"; }
    AppSettings load_text(const QByteArray& json) {
        write_file(file(), json);
        return load_settings(file());
    }
    std::vector<fs::path> entries() const {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(root())) names.push_back(entry.path().filename());
        return names;
    }

    QTemporaryDir dir_;
};

}  // namespace

TEST_F(SettingsFiles, SavedFileHasExactlyNineCrLfLinesWithItsEscapes) {
    const AppSettings record{
        .images_dir = QStringLiteral("C:\\Users\\山田\\画像"),
        .csv_path = QStringLiteral("say \"hi\"\t/\b\f\n\r\x01\x1f\x7f é"),
        .state_path = QStringLiteral("/home/user/データ"),
        .runtime_dir = QString(),
        .sleep_value = 10,
        .headless = true,
        .dry_run = false,
    };
    save_settings(record, file());
    const QByteArray expected =
        "{\r\n"
        "  \"images_dir\": \"C:\\\\Users\\\\山田\\\\画像\",\r\n"
        "  \"csv_path\": \"say \\\"hi\\\"\\t/\\b\\f\\n\\r\\u0001\\u001f\x7f é\",\r\n"
        "  \"state_path\": \"/home/user/データ\",\r\n"
        "  \"runtime_dir\": \"\",\r\n"
        "  \"sleep_value\": 10,\r\n"
        "  \"headless\": true,\r\n"
        "  \"dry_run\": false\r\n"
        "}";
    EXPECT_EQ(read_bytes(file()), expected);
    EXPECT_EQ(detail::settings_json(record), expected);
    // Nine lines need eight CRLF separators, and a negative number is written plainly as -3.
    EXPECT_EQ(detail::settings_json(AppSettings{.sleep_value = -3}).count("\r\n"), 8);
    EXPECT_TRUE(detail::settings_json(AppSettings{.sleep_value = -3}).contains("\"sleep_value\": -3,"));
}

TEST_F(SettingsFiles, SaveCreatesFoldersReplacesTheWholeFileAndLeavesNothingBeside) {
    const fs::path nested = root() / "a" / "b" / "settings.json";
    // A 500-character save is followed by a short one. The file size must then equal the length of
    // the short text, so no tail of the longer contents remains.
    save_settings({.images_dir = QString(500, u'x')}, nested);
    save_settings({.images_dir = QStringLiteral("short")}, nested);
    EXPECT_EQ(load_settings(nested).images_dir, QStringLiteral("short"));
    EXPECT_EQ(fs::file_size(nested), detail::settings_json({.images_dir = QStringLiteral("short")}).size());
    EXPECT_EQ(std::distance(fs::directory_iterator(nested.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(SettingsFiles, SaveThroughALinkReplacesItsTargetAndKeepsTheLink) {
    const fs::path target = root() / "real" / "settings.json";
    save_settings({}, target);
    fs::create_symlink(target, file());
    // The save writes through the link created after the first save: the link stays a link, and
    // its target gets the new contents.
    save_settings({.csv_path = QStringLiteral("rows.csv")}, file());
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(load_settings(target).csv_path, QStringLiteral("rows.csv"));
}

TEST_F(SettingsFiles, FailedSaveKeepsThePreviousFileAndLeavesNoTemporaryFile) {
    // A folder where the file should be: the rename over it fails after the write.
    fs::create_directories(file());
    // After the throw, the folder is still in place and is the only entry in the root.
    EXPECT_THROW(save_settings({}, file()), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_EQ(entries(), std::vector<fs::path>{"settings.json"});

    // A file where a folder should be.
    write_file(root() / "blocker", "keep me");
    // The folder blocker cannot be created because a file already has that name; that file's bytes
    // must come through untouched.
    EXPECT_THROW(save_settings({}, root() / "blocker" / "settings.json"), fs::filesystem_error);
    EXPECT_EQ(read_bytes(root() / "blocker"), "keep me");
}

TEST_F(SettingsFiles, FailedWriteNamesTheSystemsErrorAndKeepsThePreviousFile) {
    save_settings({.csv_path = QStringLiteral("before.csv")}, file());
    try {
        // The settings text is longer than 16 bytes, so the write fails. The error must carry
        // file_too_large and the system's message, and path1 must be the settings file rather than
        // any temporary name.
        const FileSizeLimit full(16);
        save_settings({.csv_path = QStringLiteral("after.csv")}, file());
        ADD_FAILURE() << "the save cannot fit";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_too_large) << error.what();
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("File too large"))) << error.what();
        EXPECT_EQ(error.path1(), file());
    }
    EXPECT_EQ(load_settings(file()).csv_path, QStringLiteral("before.csv"));
    EXPECT_EQ(entries(), std::vector<fs::path>{"settings.json"});
}

// Each row is one JSON value, used as every text member and both flags at once. Strings are taken
// as they are; other values become a text form, such as True, None or compact JSON. A repeated key
// keeps its first place and takes its last value. For integers, strings are trimmed and may carry
// a sign but no fraction. Numbers are cut toward zero and clamped to int: 4.9 gives 4, and
// 99999999999 gives INT_MAX. Empty text, zero, false, null and empty containers count as false,
// yet the string "false" counts as true.
TEST_F(SettingsFiles, ConversionOfEveryKindOfJsonValue) {
    const std::optional<int> fails;
    const struct {
        const char* json;
        QString text;
        std::optional<int> integer;
        bool boolean;
    } rows[] = {
        {R"("abc")", QStringLiteral("abc"), fails, true},
        {R"("")", QString(), fails, false},
        {R"("false")", QStringLiteral("false"), fails, true},
        {R"("0")", QStringLiteral("0"), 0, true},
        {R"(" 12 ")", QStringLiteral(" 12 "), 12, true},
        {R"("\t-7\n")", QStringLiteral("\t-7\n"), -7, true},
        {R"("+5")", QStringLiteral("+5"), 5, true},
        {R"("\u3000８\u3000")", QStringLiteral("\u3000８\u3000"), 8, true},
        {R"("4.9")", QStringLiteral("4.9"), fails, true},
        {R"("5 5")", QStringLiteral("5 5"), fails, true},
        {R"("-")", QStringLiteral("-"), fails, true},
        {R"("\ufeffx")", QStringLiteral("\uFEFFx"), fails, true},
        {"5", QStringLiteral("5"), 5, true},
        {"-3", QStringLiteral("-3"), -3, true},
        {"0", QStringLiteral("0"), 0, false},
        {"99999999999", QStringLiteral("99999999999"), INT_MAX, true},
        {"-99999999999", QStringLiteral("-99999999999"), INT_MIN, true},
        {"18446744073709551615", QStringLiteral("18446744073709551615"), INT_MAX, true},
        // Integers of any size keep their digits.
        {"18446744073709551616", QStringLiteral("18446744073709551616"), INT_MAX, true},
        {"-18446744073709551616", QStringLiteral("-18446744073709551616"), INT_MIN, true},
        {"123456789012345678901234567890123456789", QStringLiteral("123456789012345678901234567890123456789"), INT_MAX,
         true},
        {"-0", QStringLiteral("0"), 0, false},
        // Beyond a double's range: an infinity, which has no integer part; below it, zero.
        {"1e400", QStringLiteral("inf"), fails, true},
        {"-1.5E+400", QStringLiteral("-inf"), fails, true},
        {"1e-400", QStringLiteral("0.0"), 0, false},
        {"0.00000000001e-320", QStringLiteral("0.0"), 0, false},
        {"4.9", QStringLiteral("4.9"), 4, true},
        {"-4.9", QStringLiteral("-4.9"), -4, true},
        {"5.0", QStringLiteral("5.0"), 5, true},
        {"1e2", QStringLiteral("100.0"), 100, true},
        {"0.0", QStringLiteral("0.0"), 0, false},
        {"-0.0", QStringLiteral("-0.0"), 0, false},
        {"1e300", QStringLiteral("1e+300"), INT_MAX, true},
        {"true", QStringLiteral("True"), 1, true},
        {"false", QStringLiteral("False"), 0, false},
        {"null", QStringLiteral("None"), fails, false},
        {"[]", QStringLiteral("[]"), fails, false},
        {R"([1,"あ"])", QStringLiteral("[1,\"あ\"]"), fails, true},
        {"{}", QStringLiteral("{}"), fails, false},
        {R"({"k": null})", QStringLiteral("{\"k\":null}"), fails, true},
        {R"([18446744073709551616, 1e400, 2.50, "\n"])", QStringLiteral("[18446744073709551616,inf,2.5,\"\\n\"]"), fails,
         true},
        {R"({"a": 1, "b": 2, "a": {"c": 3, "c": [true]}})", QStringLiteral("{\"a\":{\"c\":[true]},\"b\":2}"), fails, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        const QByteArray value(row.json);
        const AppSettings loaded =
            load_text(R"({"images_dir": )" + value + R"(, "csv_path": )" + value + R"(, "runtime_dir": )" + value +
                      R"(, "headless": )" + value + R"(, "dry_run": )" + value + "}");
        EXPECT_EQ(loaded.images_dir, row.text);
        EXPECT_EQ(loaded.csv_path, row.text);
        EXPECT_EQ(loaded.runtime_dir, row.text);
        EXPECT_EQ(loaded.headless, row.boolean);
        EXPECT_EQ(loaded.dry_run, row.boolean);
        if (row.integer) {
            // sleep_value gets a load of its own, because a value that fails to convert makes the
            // whole load throw, and that would hide the checks on the text members.
            EXPECT_EQ(load_text(R"({"sleep_value": )" + value + "}").sleep_value, *row.integer);
        } else {
            EXPECT_THROW(load_text(R"({"sleep_value": )" + value + "}"), std::runtime_error);
        }
    }
}

TEST_F(SettingsFiles, OnlyTheLoginStatePathIsExpandedAndNormalised) {
    // With HOME set, only state_path is expanded and normalised. "~//s/./State.json" loses its
    // doubled slash, its "." and its final .json name, leaving /home/tester/s. The other paths
    // keep "~", "//" and ".." exactly as written.
    const ScopedEnv home("HOME", "/home/tester");
    const AppSettings loaded = load_text(
        R"({"images_dir": "~/img//", "csv_path": "./a/../b.csv", "state_path": "~//s/./State.json", "runtime_dir": "rt/"})");
    EXPECT_EQ(loaded.images_dir, QStringLiteral("~/img//"));
    EXPECT_EQ(loaded.csv_path, QStringLiteral("./a/../b.csv"));
    EXPECT_EQ(loaded.state_path, QStringLiteral("/home/tester/s"));
    EXPECT_EQ(loaded.runtime_dir, QStringLiteral("rt/"));
}

TEST_F(SettingsFiles, MissingMembersTakeTheDefaultSettings) {
    // Defaults come from default_settings(), with data and runtime folders under the app folder; a
    // plain AppSettings{} differs, since its state_path is empty.
    const AppSettings defaults = default_settings();
    const fs::path app_dir = resolve_app_dir();
    EXPECT_EQ(defaults.state_path, path_text(app_dir / "data"));
    EXPECT_EQ(defaults.runtime_dir, path_text(app_dir / "runtime"));
    EXPECT_EQ(defaults.sleep_value, 3);
    EXPECT_TRUE(defaults.images_dir.isEmpty() && defaults.csv_path.isEmpty());
    EXPECT_FALSE(defaults.headless || defaults.dry_run);
    EXPECT_EQ(AppSettings{}.state_path, QString());

    EXPECT_EQ(load_text("{}"), defaults);
    // Unknown members are ignored, and a member given twice takes its last value.
    EXPECT_EQ(load_text(R"( {"unknown": [1, 2], "sleep_value": 7} )").sleep_value, 7);
    EXPECT_EQ(load_text(R"({"sleep_value": 4, "sleep_value": 6})").sleep_value, 6);
    // A number beyond a double's range is still JSON: in an ignored member it changes nothing.
    EXPECT_EQ(load_text(R"({"h": 1e400, "deep": [{"x": -1e999999999999}], "sleep_value": 4})").sleep_value, 4);

    fs::remove(file());
    // A missing file loads as the defaults, and the load does not create the file.
    EXPECT_EQ(load_settings(file()), defaults);
    EXPECT_FALSE(fs::exists(file()));
}

TEST_F(SettingsFiles, FilesThatAreNoSettingsFailToLoad) {
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", ""},
        {"white space only", " \r\n"},
        {"byte-order mark", "\xEF\xBB\xBF{}"},
        {"array", "[]"},
        {"string", "\"{}\""},
        {"null", "null"},
        {"truncated", "{\"images_dir\": \"a\""},
        {"invalid UTF-8 in a string", "{\"images_dir\": \"\xFF\"}"},
        {"overlong UTF-8", "{\"images_dir\": \"\xC0\xAF\"}"},
        {"encoded surrogate", "{\"images_dir\": \"\xED\xA0\x80\"}"},
        {"comment", "{} // trailing"},
        {"NUL after the value", QByteArray("{\"sleep_value\": 5}\0", 19)},
        {"NUL and text after the value", QByteArray("{\"sleep_value\": 5}\0junk", 23)},
        {"text after the value", "{\"sleep_value\": 5} x"},
        {"a second value", "{}{}"},
        {"NUL inside a string", QByteArray("{\"images_dir\": \"a\0b\"}", 20)},
        {"lone high surrogate", "{\"images_dir\": \"\\ud800\"}"},
        {"lone low surrogate", "{\"images_dir\": \"\\udc00x\"}"},
        {"leading zero", "{\"sleep_value\": 05}"},
        {"trailing comma", "{\"sleep_value\": 5,}"},
        {"Infinity", "{\"sleep_value\": Infinity}"},
        {"NaN", "{\"sleep_value\": NaN}"},
        {"deeply nested", "{\"images_dir\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must throw: anything but one JSON object, a byte-order mark, malformed or
        // overlong UTF-8, lone surrogates, a NUL inside or after the value, comments, trailing
        // text, non-standard numbers, and nesting 100000 levels deep.
        EXPECT_THROW(load_text(c.bytes), std::runtime_error);
    }
    fs::remove(file());
    fs::create_directories(file());
    // A folder standing where the file should be fails to load instead of yielding the defaults.
    EXPECT_THROW(load_settings(file()), std::runtime_error);
    // A pipe fails at once instead of blocking the start-up.
    ASSERT_EQ(mkfifo((root() / "pipe.json").c_str(), 0600), 0);
    EXPECT_THROW(load_settings(root() / "pipe.json"), std::runtime_error);
}

// The time of a load grows with the file, not with the square of its members (see
// bench/settings/run for the figure). The bound is far from both: these loads take seconds on
// a busy machine, and took most of an hour when the time grew with the square.
TEST_F(SettingsFiles, ManyMembersLoadInLinearTime) {
    constexpr int kMembers = 1'000'000;
    QByteArray top = "{";
    QByteArray nested = "{\"csv_path\": {";
    for (int i = 0; i < kMembers; ++i) {
        // Member mN has the value N % 7. The repeated "m0": 5 at the end keeps the first place but
        // sets the value, so the nested text begins {"m0":5,"m1":1,"m2":2,. The last member is
        // m999999 with 999999 % 7 = 0.
        const QByteArray member = "\"m" + QByteArray::number(i) + "\": " + QByteArray::number(i % 7) + ", ";
        top += member;
        nested += member;
    }
    top += R"("m0": 5, "sleep_value": 8})";
    nested += R"("m0": 5}, "sleep_value": 8})";

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(load_text(top).sleep_value, 8);
    const AppSettings loaded = load_text(nested);
    // One 300-second bound covers both loads together.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(300));
    EXPECT_TRUE(loaded.csv_path.startsWith(QStringLiteral("{\"m0\":5,\"m1\":1,\"m2\":2,")))
        << loaded.csv_path.left(40).toStdString();
    EXPECT_TRUE(loaded.csv_path.endsWith(QStringLiteral(",\"m999999\":0}")));
    EXPECT_EQ(loaded.sleep_value, 8);
}

TEST_F(SettingsFiles, SavedRecordLoadsBackTheSame) {
    const ScopedEnv home("HOME", "/home/tester");
    const AppSettings record{
        .images_dir = QStringLiteral("/画像/\"quoted\"\\back\u2028"),
        .csv_path = QStringLiteral("\uFEFF\x01rows.csv"),
        .state_path = QStringLiteral("/home/tester/ログイン"),
        .runtime_dir = QStringLiteral("C:\\runtime\\"),
        .sleep_value = 7,
        .headless = true,
        .dry_run = true,
    };
    save_settings(record, file());
    // A saved record must load back equal, including its quotes, backslashes, U+2028, a leading
    // BOM and a control character. Its state_path is already in normal form, so the load leaves it
    // as it is.
    EXPECT_EQ(load_settings(file()), record);

    AppSettings moved = record;
    moved.state_path = QStringLiteral("~/x//state.JSON");
    // The unnormalised state_path is saved as written and comes back expanded, with the trailing
    // state.JSON dropped. This shows that normalising happens when loading.
    save_settings(moved, file());
    moved.state_path = QStringLiteral("/home/tester/x");
    EXPECT_EQ(load_settings(file()), moved);
}
