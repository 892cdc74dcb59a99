#include "morvu_uploader_gui/text_rules.h"

#include <gtest/gtest.h>

using namespace morvu_uploader_gui::text_rules;

TEST(TextRules, WhiteSpaceIsZsOrBidiWsBS) {
    for (char32_t ch : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\x1c', U'\x1d', U'\x1e', U'\x1f',
                        U'\x85', U'\xa0', U'\u1680', U'\u2000', U'\u2028', U'\u2029', U'\u3000'}) {
        EXPECT_TRUE(is_white_space(ch)) << std::hex << static_cast<unsigned>(ch);
    }
    for (char32_t ch : {U'a', U'\x00', U'\u200b', U'\ufeff', U'\u3001', U'\U0001F600'}) {
        EXPECT_FALSE(is_white_space(ch)) << std::hex << static_cast<unsigned>(ch);
    }
}

TEST(TextRules, TrimAndBlank) {
    EXPECT_EQ(trim(u"\u3000\x1f m \xa0\r\n"), QStringLiteral("m"));
    EXPECT_EQ(trim(u"a b"), QStringLiteral("a b"));
    EXPECT_EQ(trim(u"\u200ba\u200b"), QString::fromUtf16(u"\u200ba\u200b"));
    EXPECT_TRUE(is_blank(u""));
    EXPECT_TRUE(is_blank(u" \u3000\t"));
    EXPECT_FALSE(is_blank(u" x "));
}

TEST(TextRules, LengthCountsCodePoints) {
    EXPECT_EQ(code_point_length(u"abc"), 3);
    EXPECT_EQ(code_point_length(u"日本語"), 3);
    EXPECT_EQ(code_point_length(u"\U0001F600\U00020BB7"), 2);
}

TEST(TextRules, UpperIsTheFullMapping) {
    EXPECT_EQ(upper(u"xl"), QStringLiteral("XL"));
    EXPECT_EQ(upper(u"oN"), QStringLiteral("ON"));
    EXPECT_EQ(upper(u"straße"), QStringLiteral("STRASSE"));
}
