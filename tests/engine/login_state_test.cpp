// Resolving the login-state path with each caller's message set.

#include "support/bounded_call.h"
#include "support/test_files.h"
#include "morvu_uploader_gui/core/login_state.h"
#include "morvu_uploader_gui/errors.h"

#include <sys/stat.h>

#include <functional>

using namespace morvu_uploader_gui::core::use_cases;
using morvu_uploader_gui::errors::ValidationError;
using test_support::ScopedCwd;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::text_of;
namespace fs = std::filesystem;

namespace {

// The state file's path, or "<code> <message>".
QString outcome(const QString& state_path, const StateMessageSet& messages) {
    // Both outcomes become one string, so each table cell can hold a path or a failure. Only
    // ValidationError is caught; any other exception leaves the test as an error.
    try {
        return text_of(_resolve_state_file_path(state_path, messages));
    } catch (const ValidationError& error) {
        // Every rejection expected here carries no detail. A set detail fails this check, but the
        // code and message are still returned for the table compare.
        EXPECT_FALSE(error.detail.has_value());
        // A missing code shows as "?", so it can never equal an expected "E20xx" text.
        return error.code.value_or("?") + " " + error.message;
    }
}

}  // namespace

// Each path text is resolved under the three message sets. Creation accepts a folder that does not
// exist yet, while check and job need an existing state.json. For example, d/new/deeper gives
// d/new/deeper/state.json for creation and E2030 naming the folder for the other two.
TEST(ResolveStateFilePath, PerMessageSet) {
    TempDir dir;
    dir.write("with_state/state.json", "{}");
    dir.write("with_state/other.txt", "x");
    // "empty" holds no state.json, and "with_state/folder.json" is a folder whose name ends in
    // .json.
    fs::create_directories(dir / "empty");
    fs::create_directories(dir / "with_state/folder.json");
    // Every expected path starts with d, the temporary root as text.
    const QString d = text_of(dir.path());
    const QString file_given = "ログイン情報保存先フォルダを指定してください（ファイルは指定できません）。";
    // The two "not found" texts are followed by the path they name, so cases append that path.
    const QString no_folder = "ログイン情報保存先フォルダが見つかりません: ";
    const QString no_state = "ログイン情報ファイルが見つかりません: ";

    const struct {
        const char* name;
        QString state_path;
        QString create, check, job;
    } cases[] = {
        {"blank", " \u3000\t", "E2002 ログイン情報保存先フォルダが未設定です。",
         "E2021 ログイン情報保存先フォルダを指定してください。", "E2021 ログイン情報保存先フォルダが未設定です。"},
        {"folder with state", d + "/with_state", d + "/with_state/state.json", d + "/with_state/state.json",
         d + "/with_state/state.json"},
        {"state.json itself", d + "/with_state/state.json", d + "/with_state/state.json", d + "/with_state/state.json",
         d + "/with_state/state.json"},
        {"any .json name, any case", d + "/with_state/login.JSON", d + "/with_state/state.json",
         d + "/with_state/state.json", d + "/with_state/state.json"},
        {"a long s is no .json", d + "/with_state/state.j\u017Fon", d + "/with_state/state.j\u017Fon/state.json",
         "E2030 " + no_folder + d + "/with_state/state.j\u017Fon", "E2030 " + no_folder + d + "/with_state/state.j\u017Fon"},
        {"a folder named .json stands for its parent", d + "/with_state/folder.json/", d + "/with_state/state.json",
         d + "/with_state/state.json", d + "/with_state/state.json"},
        {"a file, not .json", d + "/with_state/other.txt", "E2006 " + file_given, "E2029 " + file_given,
         "E2029 " + file_given},
        {"missing folder", d + "/new/deeper", d + "/new/deeper/state.json", "E2030 " + no_folder + d + "/new/deeper",
         "E2030 " + no_folder + d + "/new/deeper"},
        {"folder without state", d + "/empty", d + "/empty/state.json", "E2024 " + no_state + d + "/empty/state.json",
         "E2024 " + no_state + d + "/empty/state.json"},
        {"mystate.json without state.json", d + "/empty/mystate.json", d + "/empty/state.json",
         "E2024 " + no_state + d + "/empty/state.json", "E2024 " + no_state + d + "/empty/state.json"},
        {"normalised", d + "/empty/../with_state/./", d + "/with_state/state.json", d + "/with_state/state.json",
         d + "/with_state/state.json"},
    };
    // Every case goes through all three sets, and the case name tags any failure.
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.state_path, CREATE_STATE_MESSAGES), c.create) << c.name;
        EXPECT_EQ(outcome(c.state_path, CSV_CHECK_MESSAGES), c.check) << c.name;
        EXPECT_EQ(outcome(c.state_path, CSV_JOB_MESSAGES), c.job) << c.name;
    }
    // Even under the create set, the "missing folder" case must leave no folder behind.
    EXPECT_FALSE(fs::exists(dir / "new")) << "resolving creates nothing";
}

// HOME is pointed at one temporary folder and the working folder at another, so "~" and relative
// texts have known targets.
TEST(ResolveStateFilePath, TildeRelativeAndLinks) {
    TempDir home;
    TempDir work;
    home.write("state.json", "{}");
    work.write("rel/state.json", "{}");
    // work/link is a folder link to work/rel, so "link/state.json" must come out as
    // rel/state.json.
    fs::create_directory_symlink(work / "rel", work / "link");
    // rel/inner exists but holds no state.json, so the link case below ends in E2024 rather than
    // E2030.
    fs::create_directories(work / "rel/inner");
    const ScopedEnv env("HOME", QByteArray::fromStdString(home.path().string()));
    const ScopedCwd cwd(work.path());
    // A bare "~" becomes HOME, which holds state.json.
    EXPECT_EQ(outcome("~", CSV_CHECK_MESSAGES), text_of(home / "state.json"));
    EXPECT_EQ(outcome("rel", CSV_CHECK_MESSAGES), text_of(work / "rel/state.json"));
    EXPECT_EQ(outcome("link/state.json", CSV_JOB_MESSAGES), text_of(work / "rel/state.json"));
    // Messages name the resolved folder, links after a missing component followed.
    EXPECT_EQ(outcome("gone/../link/inner", CSV_CHECK_MESSAGES),
              "E2024 ログイン情報ファイルが見つかりません: " + text_of(work / "rel/inner/state.json"));
    // The text itself is used, not its trimmed form.
    EXPECT_EQ(outcome(" rel", CSV_CHECK_MESSAGES),
              "E2030 ログイン情報保存先フォルダが見つかりません: " + text_of(work / " rel"));
}

// The browser reads state.json whole: a pipe would block that read and a device never ends,
// so where state.json must exist it must be a regular file of sane size. Creating the state
// replaces whatever is there, so its set takes any of them.
TEST(ResolveStateFilePath, StateThatIsNoFileOrTooLarge) {
    // Each case makes something other than a usable state.json at the path it is given.
    TempDir dir;
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* message;
    } cases[] = {
        {"pipe", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); },
         "ログイン情報ファイルが通常のファイルではありません: "},
        {"link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); },
         "ログイン情報ファイルが通常のファイルではありません: "},
        {"folder", [](const fs::path& file) { fs::create_directories(file); },
         "ログイン情報ファイルが通常のファイルではありません: "},
        {"one byte above 64 MB",
         [](const fs::path& file) {
             // Writing "{}" first and then growing the file to (64u << 20) + 1 = 67,108,865 bytes
             // makes size the only fault. The added bytes are zeros.
             test_support::write_file(file, "{}");
             fs::resize_file(file, (64u << 20) + 1);
         },
         "ログイン情報ファイルが大きすぎます（64MBまで）: "},
        // Read whole, it must also be a state the browser takes.
        {"no storage state", [](const fs::path& file) { test_support::write_file(file, R"({"cookies": 5})"); },
         "ログイン情報ファイルの内容が正しくありません（cookies "
         "が配列ではありません）。ログイン情報を作成し直してください: "},
    };
    // Each case gets its own folder under dir, named from the case name, so the cases cannot see
    // each other's files.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / c.name;
        fs::create_directories(folder);
        // For the "folder" case this makes state.json itself a directory.
        c.make(folder / "state.json");
        // Check and job both report E2019 with the case's text and the state.json path.
        const QString expected = QStringLiteral("E2019 ") + QString::fromUtf8(c.message) + text_of(folder / "state.json");
        const QString state_path = text_of(folder);
        // These calls run inside within_hang_bound, because resolving a pipe or /dev/zero as a
        // file to read could block or never end.
        EXPECT_EQ(test_support::within_hang_bound(c.name, [&] { return outcome(state_path, CSV_CHECK_MESSAGES); }),
                  expected);
        EXPECT_EQ(test_support::within_hang_bound(c.name, [&] { return outcome(state_path, CSV_JOB_MESSAGES); }), expected);
        // Creation raises no E2019 for any case and returns the state.json path.
        EXPECT_EQ(outcome(state_path, CREATE_STATE_MESSAGES), text_of(folder / "state.json"));
    }
    // Exactly 64 MB is still a login state (the state itself, then white space).
    QByteArray padded(64 << 20, ' ');
    // The first two bytes become "{}" and the rest stay spaces, for a total of exactly 64 << 20 =
    // 67,108,864 bytes, right at the limit.
    padded.replace(0, 2, "{}");
    const fs::path full = dir.write("full/state.json", padded);
    EXPECT_EQ(outcome(text_of(dir / "full"), CSV_CHECK_MESSAGES), text_of(full));
}
