// Expanding and resolving the path texts the engine is given.

#include "support/test_files.h"
#include "morvu_uploader_gui/core/paths.h"

namespace paths = morvu_uploader_gui::core::paths;
using paths::expand_and_resolve;
using morvu_uploader_gui::path_text;
using morvu_uploader_gui::text_path;
using test_support::ScopedCwd;
using test_support::ScopedEnv;
using test_support::TempDir;
namespace fs = std::filesystem;

// Only a bare "~" or "~/" is expanded, so "~other/x" stays a relative name under the working
// folder. Surrounding spaces are kept. "link/new/..//file" follows link to real and then drops
// "new/.." even though new does not exist, giving work/real/file.
TEST(Paths, ExpandsTildeAndResolvesAgainstTheWorkingFolder) {
    TempDir home;
    TempDir work;
    fs::create_directories(work / "real");
    fs::create_directory_symlink(work / "real", work / "link");
    const ScopedEnv env("HOME", QByteArray::fromStdString(home.path().string()));
    const ScopedCwd cwd(work.path());

    const struct {
        const char16_t* text;
        fs::path expected;
    } cases[] = {
        {u"~", home.path()},
        {u"~/data/x.json", home / "data/x.json"},
        {u"~//data", home / "data"},
        {u"~other/x", work / "~other/x"},
        {u"a/b", work / "a/b"},
        {u"./a/../b/", work / "b"},
        {u"link/new/..//file", work / "real/file"},
        {u" a ", work / " a "},
        {u"/", fs::path("/")},
    };
    for (const auto& c : cases) {
        // On failure, the input text is printed next to the mismatch.
        EXPECT_EQ(expand_and_resolve(c.text), c.expected) << QString::fromUtf16(c.text).toStdString();
    }
}

// The link points at itself, so it cannot be followed. Resolution still folds "./x/.." lexically
// and returns work/loop rather than failing.
TEST(Paths, LinkLoopStillGetsItsNormalForm) {
    TempDir work;
    fs::create_symlink(work / "loop", work / "loop");
    const ScopedCwd cwd(work.path());
    EXPECT_EQ(expand_and_resolve(u"loop/./x/.."), work / "loop");
    // Existence follows the link, so the loop answers false instead of throwing.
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
    // An empty path answers false.
    EXPECT_FALSE(paths::exists(fs::path{}));
    // Looked up as given, "f.png\0x" would find "f.png": an embedded NUL names nothing.
    EXPECT_FALSE(paths::exists(dir / std::string("f.png\0x", 7)));
    // A 5000-character name is longer than the system allows. It still answers false rather than
    // throwing.
    EXPECT_FALSE(paths::exists(dir / std::string(5000, 'n')));
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // The link exists but its target does not, and the test follows the target.
    EXPECT_FALSE(paths::exists(dir / "dangling"));
}

TEST(Paths, TextRoundTrip) {
    // A leading U+FEFF, Japanese text and a space must all survive text to path and back
    // unchanged.
    const QString text = QString::fromUtf16(u"\ufeff/tmp/日本語 フォルダ/a.png");
    EXPECT_EQ(path_text(text_path(text)), text);
}
