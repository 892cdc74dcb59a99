// Line splitting and the quoted literal of the text rules.

#include "support/test_files.h"
#include "morvu_uploader_gui/text_rules.h"

using namespace morvu_uploader_gui::text_rules;

// Each case pairs a text with the lines split_lines should give. A trailing break adds no empty
// last line ("a\n" gives one line), yet "\n" alone gives one empty line and "" gives none. "\r\n"
// is one boundary, while "\r\r" is two.
TEST(TextLines, SplitsAtEveryLineBoundary) {
    const struct {
        std::u16string_view text;
        QStringList lines;
    } cases[] = {
        {u"", {}},
        {u"a", {"a"}},
        {u"a\n", {"a"}},
        {u"a\r\nb", {"a", "b"}},
        {u"a\n\nb", {"a", "", "b"}},
        {u"a\r\rb", {"a", "", "b"}},
        {u"\n", {""}},
        {u"a\vb\fc\x1c"
         "d\x1d"
         "e\x1e"
         "f\x85g\u2028h\u2029i",
         {"a", "b", "c", "d", "e", "f", "g", "h", "i"}},
        // U+001F is white space but no line boundary; a tab neither.
        {u"a\x1f"
         "b\tc",
         {QString::fromUtf16(u"a\x1f"
                             "b\tc")}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_lines(QStringView(c.text)), c.lines)
            << QString::fromUtf16(c.text.data(), c.text.size()).toStdString();
    }
}

TEST(TextLines, LeftCodePointsNeverSplitsAPair) {
    // The emoji is one code point but two UTF-16 units, so a count of 3 keeps the whole pair and
    // the view is five units long.
    EXPECT_EQ(left_code_points(u"ab\U0001F600c", 3), QStringView(u"ab\U0001F600"));
    // A count past the end returns the whole text rather than failing.
    EXPECT_EQ(left_code_points(u"ab", 5), QStringView(u"ab"));
    EXPECT_EQ(left_code_points(u"ab", 0), QStringView(u""));
}

TEST(TextLines, QuotedLiteral) {
    const struct {
        std::u16string_view text;
        std::u16string_view literal;
    } cases[] = {
        {u"", u"''"},
        {u"日本語のタイトル", u"'日本語のタイトル'"},
        {u"it's", u"\"it's\""},
        {u"it's \"x\"", u"'it\\'s \"x\"'"},
        {u"say \"hi\"", u"'say \"hi\"'"},
        {u"a\\b", u"'a\\\\b'"},
        {u"it's a\\b", u"\"it's a\\\\b\""},
        {u"a\tb", u"'a\\tb'"},
        {u"a\u3000b", u"'a\\u3000b'"},
        {u"a\u00a0b", u"'a\\xa0b'"},
        {u"a b", u"'a b'"},
        {u"\x01\x7f\x1f", u"'\\x01\\x7f\\x1f'"},
        {u"a\nb\rc", u"'a\\x0ab\\x0dc'"},
        {u"\u200b\ufeff\u2028\u2029", u"'\\u200b\\ufeff\\u2028\\u2029'"},
        {u"\ue000", u"'\\ue000'"},
        {u"\U000F0000", u"'\\U000f0000'"},
        {u"\U0001F600\U00020BB7", u"'\U0001F600\U00020BB7'"},
        {u"é€", u"'é€'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoted_literal(c.text), QStringView(c.literal))
            << QString::fromUtf16(c.text.data(), c.text.size()).toStdString();
    }
    // A lone surrogate and an unassigned code point are escaped too.
    const char16_t lone[] = {u'a', 0xd800, u'b'};
    EXPECT_EQ(quoted_literal(QStringView(lone, 3)), QStringLiteral("'a\\ud800b'"));
    EXPECT_EQ(quoted_literal(u"\u0378"), QStringLiteral("'\\u0378'"));
}
