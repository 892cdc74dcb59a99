// The row-settings line and the compaction of its texts.

#include "support/test_files.h"
#include "morvu_uploader_gui/core/row_settings.h"

using namespace morvu_uploader_gui::core::use_cases;
using morvu_uploader_gui::core::uploader::UploadRow;
using test_support::repeat;

namespace {

// Every row has the filename "img 1.png", min_size "1", exclusive true and the other flags false.
// Tags default to a and b.
UploadRow upload_row(const QString& title, const QString& comment, const QStringList& tags = {"a", "b"}) {
    return UploadRow{.filename = "img 1.png",
                     .title = title,
                     .tags = tags,
                     .comment = comment,
                     .min_size = "1",
                     .exclusive = true,
                     .subscription = false,
                     .ai_generated = false};
}

// The CSV spellings differ from the parsed values, so each setting shows as "csv->parsed", for
// example "min_size=m->1".
QString line_for(const UploadRow& row, bool dry_run = false) {
    return _format_row_settings_log({.row_no = 3,
                                     .row_data = row,
                                     .min_size_csv = "m",
                                     .exclusive_csv = "on",
                                     .subscription_csv = "OFF",
                                     .ai_generated_csv = "off",
                                     .dry_run = dry_run});
}

// The piece of the line between two markers.
QString between(const QString& line, const QString& from, const QString& to) {
    // The search for `to` starts after `from`, so the piece between the first `from` and the next
    // `to` is taken.
    const qsizetype start = line.indexOf(from);
    const qsizetype end = line.indexOf(to, start + from.size());
    // On a miss the whole line is returned inside the marker text, so a failing compare shows it.
    if (start < 0 || end < 0) return "<not found in " + line + ">";
    return line.mid(start + from.size(), end - start - from.size());
}

}  // namespace

TEST(RowSettingsLine, WholeLine) {
    EXPECT_EQ(line_for(upload_row("日本語のタイトル", ""), true),
              QStringLiteral("row=3 投稿前設定: filename=img 1.png, title='日本語のタイトル', tags=[a, b], comment=なし, "
                             "min_size=m->1, exclusive=on->True, subscription=OFF->False, ai_generated=off->False, "
                             "dry_run=True"));
    EXPECT_TRUE(line_for(upload_row("t", ""), false).endsWith(", dry_run=False"));
    // An empty tag list is shown as "-".
    EXPECT_EQ(between(line_for(upload_row("t", "", {})), ", tags=[", "], comment="), "-");
    // File name and tags go in unchanged, however long or odd.
    const QString tag = repeat(u"タ", 90) + "\t'";
    // A 92-character tag with a tab and a quote appears unescaped and uncut, unlike titles.
    EXPECT_EQ(between(line_for(upload_row("t", "", {tag, "b"})), ", tags=[", "], comment="), tag + ", b");
}

// Titles are quoted in single quotes. When a title holds ' but no ", double quotes are used
// instead. When it holds both, ' becomes \'. Tab, U+3000 and backslash are escaped, and a newline
// is folded to a space before quoting. The cut keeps 80 code points, so emoji are never split.
TEST(RowSettingsLine, TitleLiteral) {
    const struct {
        QString title;
        QString shown;
    } cases[] = {
        {"日本語のタイトル", "'日本語のタイトル'"},
        {"it's", "\"it's\""},
        {"it's \"big\"", "'it\\'s \"big\"'"},
        {"a\tb", "'a\\tb'"},
        {QString::fromUtf16(u"a\u3000b"), "'a\\u3000b'"},
        {"a\\b", "'a\\\\b'"},
        {"a\nb", "'a b'"},
        {repeat(u"x", 81), "'" + repeat(u"x", 80) + "...'"},
        {repeat(u"\U0001F600", 81), "'" + repeat(u"\U0001F600", 80) + "...'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(between(line_for(upload_row(c.title, "")), ", title=", ", tags=["), c.shown) << c.title.toStdString();
    }
}

// An empty comment shows as なし. Otherwise len counts code points of the text before folding, for
// example "a\nb" gives 3, and five U+20BB7 give 5, not 10. The shown text is cut at 80 with "...".
TEST(RowSettingsLine, Comment) {
    const struct {
        QString comment;
        QString shown;
    } cases[] = {
        {"", "なし"},
        {repeat(u"c", 100), "あり(len=100): " + repeat(u"c", 80) + "..."},
        {"a\nb", "あり(len=3): a b"},
        {"it's", "あり(len=4): it's"},
        {repeat(u"\U00020BB7", 5), "あり(len=5): " + repeat(u"\U00020BB7", 5)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(between(line_for(upload_row("t", c.comment)), "], comment=", ", min_size="), c.shown)
            << c.comment.toStdString();
    }
}

// Each line break becomes one space, and a CRLF counts as one break. Spaces, including U+3000, are
// trimmed from both ends before the cut. Spaces inside are kept, so "a\n\nb" gives two spaces.
// "ab\n  cd" becomes "ab   cd", and its first 4 characters are "ab  ", which is kept with its
// trailing spaces before "...".
TEST(CompactText, FoldsToOneBoundedLine) {
    const struct {
        QString value;
        qsizetype limit;
        QString compacted;
    } cases[] = {
        {repeat(u"a", 80), 80, repeat(u"a", 80)},
        {repeat(u"a", 81), 80, repeat(u"a", 80) + "..."},
        {"abc\n", 80, "abc"},
        {"abc\r\n", 80, "abc"},
        {"a\n\nb", 80, "a  b"},
        {"a\r\nb\rc", 80, "a b c"},
        {QString::fromUtf16(u"a\u2028b\x85"
                            "c\vd\fe\x1c"
                            "f\x1d"
                            "g\x1e"
                            "h\u2029"),
         80, "a b c d e f g h"},
        {QString::fromUtf16(u"\u3000 a  b \n"), 80, "a  b"},
        {" \n ", 80, ""},
        {"abcdef", 3, "abc..."},
        {"ab\n  cd", 4, "ab  ..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_compact_text(c.value, {.limit = c.limit}), c.compacted) << c.value.toStdString();
    }
    // Without a limit, the cut comes at 80.
    EXPECT_EQ(_compact_text(repeat(u"x", 90)), repeat(u"x", 80) + "...");
}
