// The path rules every part of the program shares: the home-folder expansion, the normal
// form and ".json" rule of the stored login-state path, and the engine's resolved form.

#include "support/test_files.h"
#include "morvu_uploader_gui/paths.h"
#include "morvu_uploader_gui/settings.h"

namespace paths = morvu_uploader_gui::paths;
using paths::expand_and_resolve;
using morvu_uploader_gui::path_text;
using morvu_uploader_gui::text_path;
using morvu_uploader_gui::settings::detail::login_state_path;
using test_support::ScopedCwd;
using test_support::ScopedEnv;
using test_support::TempDir;
namespace fs = std::filesystem;

// One typed text means the same folder to the settings (the stored login-state path) and to
// the engine (the login-state folder it resolves).
TEST(Paths, LeadingTildeIsTheSameHomeFolderForTheSettingsAndTheEngine) {
    TempDir home;
    TempDir work;
    const ScopedEnv env("HOME", QByteArray::fromStdString(home.path().string() + "/"));
    const ScopedCwd cwd(work.path());
    const QString h = path_text(home.path());
    const fs::path root_home = text_path(*paths::expand_home(u"~root"));
    ASSERT_TRUE(root_home.is_absolute()) << "the password database names root's home folder";

    const struct {
        const char16_t* text;
        QString stored;        // what load_settings keeps; empty: loading fails
        fs::path engine;       // the engine's login-state folder
    } cases[] = {
        {u"~", h, home.path()},
        {u"~/", h, home.path()},
        {u"~//data/./x", h + "/data/x", home / "data/x"},
        {u"~/login/state.json", h + "/login", home / "login"},
        {u"~root", path_text(root_home), root_home},
        {u"~root/x/State.JSON", path_text(root_home / "x"), root_home / "x"},
        {u"a/~/b", "a/~/b", work / "a/~/b"},
        {u"~no_such_user_here/x", QString(), work / "~no_such_user_here/x"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        SCOPED_TRACE(text.toStdString());
        if (c.stored.isEmpty()) {
            EXPECT_THROW(login_state_path(text), std::runtime_error);
        } else {
            EXPECT_EQ(login_state_path(text), c.stored);
        }
        EXPECT_EQ(paths::state_folder(expand_and_resolve(text)), c.engine);
    }
}

TEST(Paths, StoredLoginStatePathNormalFormAndTheJsonRule) {
    const ScopedEnv env("HOME", "/home/tester/");
    const struct {
        const char* stored;
        const char* loaded;
    } rows[] = {
        {"", "."},
        {".", "."},
        {"/", "/"},
        {"a//b/./c/", "a/b/c"},
        {"//srv///x//", "/srv/x"},
        {"a/../b", "a/../b"},
        {"/data/state.json", "/data"},
        {"/data/STATE.Json", "/data"},
        {"/data/other.JSON/", "/data"},
        {"state.json", "."},
        {"/state.json", "/"},
        {"/data/x.tar.json", "/data"},
        {"/data/..json", "/data"},
        {"/data/.json", "/data/.json"},
        {"/data/state.json.", "/data/state.json."},
        {"/data/state.jsonl", "/data/state.jsonl"},
        {"/data/state.json.bak", "/data/state.json.bak"},
        // Only the four ASCII letters count, in either case: no Unicode case folding.
        {"/data/state.j\u017Fon", "/data/state.j\u017Fon"},
        {"/data/state.\uFF4Ason", "/data/state.\uFF4Ason"},
        {"~/login/state.json", "/home/tester/login"},
        {"/データ/ログイン/", "/データ/ログイン"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(login_state_path(QString::fromUtf8(row.stored)), QString::fromUtf8(row.loaded)) << row.stored;
    }
}

TEST(Paths, ResolvedAgainstTheWorkingFolderWithLinksFollowedAsFarAsThePathExists) {
    TempDir home;
    TempDir work;
    fs::create_directories(work / "real/inner");
    fs::create_directories(work / "other");
    fs::create_directory_symlink(work / "real", work / "link");
    fs::create_directory_symlink("real/inner", work / "relative_link");
    fs::create_directory_symlink(work / "link", work / "link_to_link");
    fs::create_directory_symlink("../other", work / "real/up");
    fs::create_symlink(work / "nowhere", work / "dangling");
    const ScopedEnv env("HOME", QByteArray::fromStdString(home.path().string()));
    const ScopedCwd cwd(work.path());

    const struct {
        const char16_t* text;
        fs::path expected;
    } cases[] = {
        {u"~", home.path()},
        {u"~/data/x.json", home / "data/x.json"},
        {u"a/b", work / "a/b"},
        {u"./a/../b/", work / "b"},
        {u" a ", work / " a "},
        {u"/", fs::path("/")},
        {u"link", work / "real"},
        {u"link/new/..//file", work / "real/file"},
        // A missing component is taken as it stands; ".." after it leads back to a link.
        {u"s/../link", work / "real"},
        {u"s/t/../../link/x", work / "real/x"},
        {u"missing/../relative_link", work / "real/inner"},
        {u"link_to_link/inner", work / "real/inner"},
        // ".." after a link is taken in the link's target.
        {u"link/inner/..", work / "real"},
        {u"link/up", work / "other"},
        {u"link/up/../real", work / "real"},
        {u"dangling/x", work / "nowhere/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expand_and_resolve(c.text), c.expected) << QString::fromUtf16(c.text).toStdString();
    }
}

TEST(Paths, LinkLoopStillGetsItsNormalForm) {
    TempDir work;
    fs::create_symlink(work / "loop", work / "loop");
    fs::create_symlink("b", work / "a");
    fs::create_symlink("a", work / "b");
    const ScopedCwd cwd(work.path());
    EXPECT_EQ(expand_and_resolve(u"loop/./x/.."), work / "loop");
    EXPECT_EQ(expand_and_resolve(u"a/x"), work / "a/x");
    EXPECT_FALSE(paths::exists(work / "loop"));
}

TEST(Paths, ExistenceTestsNeverThrow) {
    TempDir dir;
    dir.write("f.png", "");
    EXPECT_TRUE(paths::exists(dir / "f.png"));
    EXPECT_TRUE(paths::exists(dir.path()));
    EXPECT_TRUE(paths::is_directory(dir.path()));
    EXPECT_FALSE(paths::is_directory(dir / "f.png"));
    EXPECT_FALSE(paths::exists(dir / "missing"));
    EXPECT_FALSE(paths::exists(fs::path{}));
    // Looked up as given, "f.png\0x" would find "f.png": an embedded NUL names nothing.
    EXPECT_FALSE(paths::exists(dir / std::string("f.png\0x", 7)));
    EXPECT_FALSE(paths::exists(dir / std::string(5000, 'n')));
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_FALSE(paths::exists(dir / "dangling"));
}

TEST(Paths, TextRoundTrip) {
    const QString text = QString::fromUtf16(u"\ufeff/tmp/日本語 フォルダ/a.png");
    EXPECT_EQ(path_text(text_path(text)), text);
}
