// The path rules every part of the program shares: the home-folder expansion, the normal
// form and ".json" rule of the stored login-state path, and the engine's resolved form.

#include "support/test_files.h"
#include "morvu_uploader_gui/paths.h"
#include "morvu_uploader_gui/settings.h"

#include <sys/stat.h>

namespace paths = morvu_uploader_gui::paths;
using morvu_uploader_gui::path_text;
using morvu_uploader_gui::text_path;
using morvu_uploader_gui::settings::detail::login_state_path;
using paths::expand_and_resolve;
using test_support::ScopedCwd;
using test_support::ScopedEnv;
using test_support::TempDir;
namespace fs = std::filesystem;

// One typed text means the same folder to the settings (the stored login-state path) and to
// the engine (the login-state folder it resolves).
TEST(Paths, LeadingTildeIsTheSameHomeFolderForTheSettingsAndTheEngine) {
    // HOME ends in a slash, so expansions must not produce "//". The working folder is changed so
    // that relative results fall under work.
    TempDir home;
    TempDir work;
    const ScopedEnv env("HOME", QByteArray::fromStdString(home.path().string() + "/"));
    const ScopedCwd cwd(work.path());
    const QString h = path_text(home.path());
    // Looking up "~root" needs a root entry in the password database; the assertion stops the test
    // early on a machine without one.
    const fs::path root_home = text_path(*paths::expand_home(u"~root"));
    ASSERT_TRUE(root_home.is_absolute()) << "the password database names root's home folder";

    const struct {
        const char16_t* text;
        QString stored;   // what load_settings keeps; empty: loading fails
        fs::path engine;  // the engine's login-state folder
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
        // An empty stored value marks a text the settings refuse. "~no_such_user_here" is refused
        // there, while the engine takes it as a plain relative name under work.
        if (c.stored.isEmpty()) {
            EXPECT_THROW(login_state_path(text), std::runtime_error);
        } else {
            EXPECT_EQ(login_state_path(text), c.stored);
        }
        // state_folder drops a ".json" file name from the resolved path just as the settings do,
        // so "~/login/state.json" reaches home/login in both.
        EXPECT_EQ(paths::state_folder(expand_and_resolve(text)), c.engine);
    }
}

TEST(Paths, StoredLoginStatePathNormalFormAndTheJsonRule) {
    // The trailing slash in HOME checks that "~/login" expands with a single separator.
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
    // Repeated slashes and "." components collapse and a trailing slash goes, but ".." is kept as
    // written, and an empty text becomes ".". A last component ending in ".json" in any ASCII case
    // is removed, leaving "." or "/" when nothing else is left. The bare name ".json" is kept
    // while "..json" is removed, and ".json.", ".jsonl" and ".json.bak" are not matched.
    for (const auto& row : rows) {
        EXPECT_EQ(login_state_path(QString::fromUtf8(row.stored)), QString::fromUtf8(row.loaded)) << row.stored;
    }
}

// Relative text is taken against the working folder after tilde expansion, with no trimming of
// spaces. Links are followed as far as the path exists, and a relative link target is taken from
// the link's own folder. A dangling link still leads to its missing target, and the missing rest
// is appended lexically.
TEST(Paths, ResolvedAgainstTheWorkingFolderWithLinksFollowedAsFarAsThePathExists) {
    TempDir home;
    TempDir work;
    fs::create_directories(work / "real/inner");
    fs::create_directories(work / "other");
    fs::create_directory_symlink(work / "real", work / "link");
    fs::create_directory_symlink("real/inner", work / "relative_link");
    fs::create_directory_symlink(work / "link", work / "link_to_link");
    // The relative target "../other" is taken inside real, so "link/up" reaches work/other only
    // when ".." is applied after the link is followed.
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

// A self-link and a two-link cycle cannot be followed, yet the result is still absolute with
// "./x/.." folded away and the looping name kept; exists gives false for the loop instead of
// throwing.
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

// exists and is_directory give false rather than throwing for an empty path, an embedded NUL, an
// overlong name and a dangling link.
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
    // One 5000-byte name is longer than file systems usually allow for a single name, so the
    // lookup itself fails.
    EXPECT_FALSE(paths::exists(dir / std::string(5000, 'n')));
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    EXPECT_FALSE(paths::exists(dir / "dangling"));
}

// A folder opened once answers for a name as the joined path does, whatever the name holds.
TEST(Paths, FolderLookupAnswersAsTheJoinedPath) {
    // The tree holds a FIFO, relative and absolute folder links, a link to the FIFO, a dangling
    // link, a link to the images folder itself and non-ASCII names, so every kind and every way of
    // reaching it is compared.
    TempDir dir;
    dir.write("images/a.png", "");
    dir.write("images/sub/b.png", "0123456789");
    dir.write("outside/c.png", "");
    dir.write("images/画像/été.png", "");
    ASSERT_EQ(mkfifo((dir / "images/pipe").c_str(), 0600), 0);
    fs::create_directory_symlink("sub", dir / "images/linked");
    fs::create_directory_symlink(dir / "outside", dir / "images/out");
    fs::create_symlink("pipe", dir / "images/to_pipe");
    fs::create_symlink("gone", dir / "images/dangling");
    fs::create_directory_symlink(dir / "images", dir / "images_link");
    using paths::EntryKind;
    const struct {
        const char16_t* name;
        EntryKind kind;
    } cases[] = {
        {u"a.png", EntryKind::regular_file},
        {u"sub", EntryKind::folder},
        {u"", EntryKind::folder},
        {u".", EntryKind::folder},
        {u"sub/b.png", EntryKind::regular_file},
        {u"linked/b.png", EntryKind::regular_file},
        {u"linked/../a.png", EntryKind::regular_file},
        // ".." after a link is taken in the link's target, not lexically.
        {u"out/../outside/c.png", EntryKind::regular_file},
        {u"out/../a.png", EntryKind::none},
        {u"../outside/c.png", EntryKind::regular_file},
        {u"missing/../a.png", EntryKind::none},
        {u"a.png/", EntryKind::none},
        {u"pipe", EntryKind::other},
        {u"to_pipe", EntryKind::other},
        {u"dangling", EntryKind::none},
        {u"/dev/null", EntryKind::other},
        {u"/", EntryKind::folder},
        {u"\u753b\u50cf/\u00e9t\u00e9.png", EntryKind::regular_file},
    };
    // The same names are looked up from the real folder, through a link to it and from a missing
    // folder; both lookups must always agree, but the expected kinds assume the images folder, so
    // under the missing folder only absolute names are compared with them.
    for (const fs::path& folder : {dir / "images", dir / "images_link", dir / "missing_folder"}) {
        const paths::FolderLookup lookup(folder);
        for (const auto& c : cases) {
            const QString name = QString::fromUtf16(c.name);
            SCOPED_TRACE(folder.string() + " + " + name.toStdString());
            // An absolute name such as "/dev/null" or "/" replaces the folder in the joined path,
            // and the lookup must answer the same way.
            const paths::Entry joined = paths::entry_at(paths::join_native(folder, name));
            const paths::Entry looked_up = lookup.entry_at(name);
            EXPECT_EQ(looked_up.kind, joined.kind);
            EXPECT_EQ(looked_up.size, joined.size);
            if (folder != dir / "missing_folder" || name.startsWith(u'/')) {
                EXPECT_EQ(looked_up.kind, c.kind);
            }
        }
        // The explicit length keeps the NUL and "x" in the name, which must find nothing rather
        // than "a.png".
        EXPECT_EQ(lookup.entry_at(QString::fromUtf16(u"a.png\0x", 7)).kind, EntryKind::none);
    }
    // The size is taken from the entry itself: b.png holds ten bytes.
    EXPECT_EQ(paths::FolderLookup(dir / "images").entry_at(u"sub/b.png").size, 10u);
}

TEST(Paths, TextRoundTrip) {
    const QString text = QString::fromUtf16(u"\ufeff/tmp/日本語 フォルダ/a.png");
    EXPECT_EQ(path_text(text_path(text)), text);
}
