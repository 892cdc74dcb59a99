// The pre-run check: which texts, in which order.

#include "support/unusable_login_states.h"
#include "support/bounded_call.h"
#include "support/test_files.h"
#include "morvu_uploader_gui/core/pre_run_check.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace morvu_uploader_gui::core::use_cases;
using test_support::TempDir;
using test_support::text_of;
namespace fs = std::filesystem;

namespace {

// kHeader orders the columns filename, title, tags, comment, min_size, exclusive, subscription,
// ai_generated. This is why the fourth field of each row may be empty and a bad fifth field is a
// min_size error.
const QByteArray& kHeader = test_support::kCsvHeader;
const QString kNoImages = "画像フォルダが存在しません。";
const QString kNoCsv = "CSVファイルが存在しません。";
const QString kNoState = "ログイン情報保存先フォルダを指定してください。";
const QString kNoRuntime = "runtimeディレクトリを指定してください。";
const QString kBadWait = "操作間の待機時間は3〜10秒で指定してください。";

// good_row builds a row that passes every row check: an empty comment, size S, and a CRLF line
// end.
QByteArray good_row(const char* filename) { return QByteArray(filename) + ",title,tag,,S,ON,OFF,OFF\r\n"; }

class PreRunCheck : public ::testing::Test {
protected:
    // Each test starts from inputs that pass: two images, a state folder with "{}" as state.json,
    // a runtime folder, and a CSV holding a header and one good row.
    void SetUp() override {
        dir.write("images/a.png", "");
        dir.write("images/b.png", "");
        dir.write("state/state.json", "{}");
        fs::create_directories(dir / "runtime");
        write_csv(kHeader + good_row("a.png"));
    }

    void write_csv(const QByteArray& bytes) const { dir.write("in.csv", bytes); }

    // All paths are absolute, and 3 is the lowest accepted wait.
    CsvCheckArgs valid() const {
        return {.csv_path = text_of(dir / "in.csv"),
                .images_dir = text_of(dir / "images"),
                .state_path = text_of(dir / "state"),
                .runtime_dir = text_of(dir / "runtime"),
                .sleep_value = 3};
    }

    TempDir dir;
};

}  // namespace

// A CSV with only the header has no rows to judge, so it also gives no texts.
TEST_F(PreRunCheck, ValidInputsGiveNothing) {
    EXPECT_EQ(collect_csv_check_errors(valid()), QStringList());
    write_csv(kHeader);
    EXPECT_EQ(collect_csv_check_errors(valid()), QStringList());
}

// Blank inputs are reported in the order images, CSV, login state, runtime, then wait. Text made
// only of spaces, U+3000 or tabs counts as blank. Waits of 3 and 10 pass, so the range is
// inclusive at both ends.
TEST_F(PreRunCheck, InputTextsInFixedOrder) {
    EXPECT_EQ(
        collect_csv_check_errors({.csv_path = "", .images_dir = "", .state_path = "", .runtime_dir = "", .sleep_value = 3}),
        QStringList({kNoImages, kNoCsv, kNoState, kNoRuntime}));
    EXPECT_EQ(collect_csv_check_errors(
                  {.csv_path = " \u3000", .images_dir = "\t", .state_path = " ", .runtime_dir = "  ", .sleep_value = 11}),
              QStringList({kNoImages, kNoCsv, kNoState, kNoRuntime, kBadWait}));
    for (const int wait : {2, 11, -1}) {
        CsvCheckArgs args = valid();
        args.sleep_value = wait;
        EXPECT_EQ(collect_csv_check_errors(args), QStringList({kBadWait})) << wait;
    }
    for (const int wait : {3, 10}) {
        CsvCheckArgs args = valid();
        args.sleep_value = wait;
        EXPECT_EQ(collect_csv_check_errors(args), QStringList()) << wait;
    }
}

// The "bare" folder has no state.json, so the message names bare/state.json. Row numbers count the
// header as row 1, so the first data row is row=2.
TEST_F(PreRunCheck, LoginStateTexts) {
    CsvCheckArgs args = valid();
    fs::create_directories(dir / "bare");
    args.state_path = text_of(dir / "bare");
    args.runtime_dir = "";
    write_csv(kHeader + "missing.png,t,g,,S,ON,ON,ON\n");
    // The runtime, wait, CSV and row tests still run after the login-state text.
    EXPECT_EQ(collect_csv_check_errors(args),
              QStringList({"ログイン情報ファイルが見つかりません: " + text_of(dir / "bare/state.json"), kNoRuntime,
                           "画像ファイルが見つかりません: row=2 file=" + text_of(dir / "images/missing.png")}));
    write_csv(kHeader + good_row("a.png"));
    args = valid();
    // Any .json name inside the state folder resolves to state/state.json, which exists, so
    // nothing is reported.
    args.state_path = text_of(dir / "state/whatever.json");
    EXPECT_EQ(collect_csv_check_errors(args), QStringList());
}

// When the image folder is a file, no row is judged, so missing.png is not named. The header is
// still read, and the missing columns are listed in name order.
TEST_F(PreRunCheck, ImageFolderThatIsAFileStopsBeforeTheRows) {
    CsvCheckArgs args = valid();
    args.images_dir = text_of(dir / "images/a.png");
    write_csv(kHeader + "missing.png,t,g,,S,ON,ON,ON\n");
    EXPECT_EQ(collect_csv_check_errors(args), QStringList({kNoImages}));
    write_csv("filename,title\n");
    EXPECT_EQ(collect_csv_check_errors(args),
              QStringList({kNoImages, "必須列不足: ai_generated, comment, exclusive, min_size, subscription, tags"}));
}

// Wait 20 is reported first. The CSV error then ends the check, so the row for missing.png is
// never judged.
TEST_F(PreRunCheck, CsvReadingErrorEndsTheCheck) {
    CsvCheckArgs args = valid();
    args.sleep_value = 20;
    write_csv("filename,title,tags,min_size,exclusive,subscription,ai_generated\nmissing.png\n");
    EXPECT_EQ(collect_csv_check_errors(args), QStringList({kBadWait, "必須列不足: comment"}));
    // The byte 0x81 in the title leaves the encoding undecided, as the expected message states,
    // and that message also ends the check.
    dir.write("in.csv", kHeader + "a.png,\x81,g,,S,ON,ON,ON\n");
    EXPECT_EQ(collect_csv_check_errors(args),
              QStringList({kBadWait, "CSVの文字コードを判定できません（UTF-8/Shift-JIS を確認してください）。"}));
}

// Row 3's title is "x" plus 50 more, 51 characters against a limit of 50. Row 4 has empty tags.
// Row 2 is good and gives nothing.
TEST_F(PreRunCheck, RowTextsInRowOrderWithRowNumbers) {
    write_csv(kHeader + good_row("a.png") + "b.png,x" + QByteArray(50, 'x') + ",tag,,S,ON,OFF,OFF\r\n" +
              "a.png,t,,,S,ON,OFF,OFF\r\n");
    EXPECT_EQ(collect_csv_check_errors(valid()),
              QStringList({"タイトルが50文字を超えています: row=3", "必須列が空です: row=4 col=tags"}));

    // A quoted line break and skipped empty lines: row numbers count records, not lines.
    write_csv(kHeader + "a.png,\"two\r\nlines\",tag,\"c\nc\",S,ON,OFF,OFF\r\n\r\n\n" + "b.png,t,g,,XXL,ON,OFF,OFF\n" +
              ",,,,,,,\n" + "a.png,t,g,,S,yes,OFF,OFF\n");
    EXPECT_EQ(collect_csv_check_errors(valid()),
              QStringList({"min_size不正: row=3", "必須列が空です: row=4 col=filename", "exclusive不正: row=5"}));
}

// Rows that UTF-8 reads, past the first part the check reads, then a byte that only code page
// 932 decodes: each row's problem is named once, by the reading that holds.
TEST_F(PreRunCheck, RowTextsOnceWhenTheEncodingChangesLate) {
    // Each good row is 31 bytes, 310,000 bytes in all. The rows run header = 1, empty-tags row =
    // 2, good rows 3 to 10002, and the final row = 10003.
    QByteArray good;
    for (int i = 0; i < 10'000; ++i) good += good_row("a.png");
    write_csv(kHeader + "a.png,t,,,S,ON,OFF,OFF\r\n" + good + "b.png,\x82\xa0,,,S,ON,OFF,OFF\r\n");
    EXPECT_EQ(collect_csv_check_errors(valid()),
              QStringList({"必須列が空です: row=2 col=tags", "必須列が空です: row=10003 col=tags"}));
}

TEST_F(PreRunCheck, ShortLines) {
    // With "comment" last, a line without it is a complete row; without "min_size" it is not.
    write_csv(
        "filename,title,tags,min_size,exclusive,subscription,ai_generated,comment\n"
        "a.png,t,g,S,ON,OFF,OFF\n"
        "a.png,t,g\n");
    // Row 2 lacks only the last column, comment, and passes. Row 3 stops after tags, and only
    // min_size, the first empty required column, is named.
    EXPECT_EQ(collect_csv_check_errors(valid()), QStringList({"必須列が空です: row=3 col=min_size"}));
}

// A folder named folder.csv cannot be read. The blank runtime text comes before the CSV message.
TEST_F(PreRunCheck, CsvThatCannotBeRead) {
    CsvCheckArgs args = valid();
    fs::create_directories(dir / "folder.csv");
    args.csv_path = text_of(dir / "folder.csv");
    args.runtime_dir = " ";
    EXPECT_EQ(collect_csv_check_errors(args),
              QStringList({kNoRuntime, "CSVファイルを読み込めません: " + text_of(dir / "folder.csv")}));
}

// A pipe with no writer and /dev/zero are each refused as unreadable, and the check returns.
TEST_F(PreRunCheck, CsvThatIsAPipeOrDeviceIsNotRead) {
    ASSERT_EQ(mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
    CsvCheckArgs args = valid();
    for (const fs::path& path : {dir / "pipe.csv", fs::path("/dev/zero")}) {
        args.csv_path = text_of(path);
        EXPECT_EQ(collect_csv_check_errors(args), QStringList({"CSVファイルを読み込めません: " + text_of(path)}));
    }
}

TEST_F(PreRunCheck, CsvWithoutReadPermission) {
    // Root ignores permission bits, so the file would stay readable.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    // With every permission removed, the otherwise valid CSV cannot be opened.
    fs::permissions(dir / "in.csv", fs::perms::none);
    EXPECT_EQ(collect_csv_check_errors(valid()), QStringList({"CSVファイルを読み込めません: " + text_of(dir / "in.csv")}));
}

// HOME and the working folder are both the fixture root. "in.csv", "~/images", "./state" and
// "runtime" therefore reach the fixture's files, and the message shows the image path made
// absolute.
TEST_F(PreRunCheck, RelativeAndTildePathsAreResolved) {
    const test_support::ScopedCwd cwd(dir.path());
    const test_support::ScopedEnv env("HOME", QByteArray::fromStdString(dir.path().string()));
    write_csv(kHeader + "nope.png,t,g,,S,ON,OFF,OFF\n");
    EXPECT_EQ(collect_csv_check_errors({.csv_path = "in.csv",
                                        .images_dir = "~/images",
                                        .state_path = "./state",
                                        .runtime_dir = "runtime",
                                        .sleep_value = 5}),
              QStringList({"画像ファイルが見つかりません: row=2 file=" + text_of(dir / "images/nope.png")}));
}

// Neither a pipe nor a device is read by the check or later by the browser: each is named
// before the run can start, and the check itself returns.
TEST_F(PreRunCheck, StateAndImagesThatAreNoFilesAreNamedFirst) {
    // pipe.png is a pipe and zero.png links to /dev/zero. They fall on rows 3 and 4, between the
    // good rows 2 and 5.
    ASSERT_EQ(mkfifo((dir / "images/pipe.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "images/zero.png");
    fs::remove(dir / "state/state.json");
    // state.json is replaced by a pipe, which has no writer.
    ASSERT_EQ(mkfifo((dir / "state/state.json").c_str(), 0600), 0);
    write_csv(kHeader + good_row("a.png") + good_row("pipe.png") + good_row("zero.png") + good_row("b.png"));
    const QStringList expected{
        "ログイン情報ファイルが通常のファイルではありません: " + text_of(dir / "state/state.json"),
        "画像ファイルが通常のファイルではありません: row=3 file=" + text_of(dir / "images/pipe.png"),
        "画像ファイルが通常のファイルではありません: row=4 file=" + text_of(dir / "images/zero.png"),
    };
    EXPECT_EQ(test_support::within_hang_bound("the check", [&] { return collect_csv_check_errors(valid()); }), expected);

    // With state.json as a link to /dev/zero, the texts are the same as for the pipe.
    fs::remove(dir / "state/state.json");
    fs::create_symlink("/dev/zero", dir / "state/state.json");
    EXPECT_EQ(test_support::within_hang_bound("the check", [&] { return collect_csv_check_errors(valid()); }), expected);
}

// A state.json that is no storage state is named with the reason, among the input texts and
// in their place; the rows are still judged.
TEST_F(PreRunCheck, LoginStateThatIsNoStorageState) {
    // none.png on row 3 has no file, so every case also expects the row text.
    write_csv(kHeader + good_row("a.png") + good_row("none.png"));
    for (const auto& c : test_support::kUnusableLoginStates) {
        SCOPED_TRACE(c.contents);
        dir.write("state/state.json", c.contents);
        CsvCheckArgs args = valid();
        // Clearing runtime_dir shows that the state text comes before the runtime text.
        args.runtime_dir.clear();
        EXPECT_EQ(collect_csv_check_errors(args),
                  QStringList({"ログイン情報ファイルの内容が正しくありません（" + QString::fromUtf8(c.reason) +
                                   "）。ログイン情報を作成し直してください: " + text_of(dir / "state/state.json"),
                               kNoRuntime, "画像ファイルが見つかりません: row=3 file=" + text_of(dir / "images/none.png")}));
    }
}
