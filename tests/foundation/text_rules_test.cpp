/*
 * Checks the text rules of the uploader: which code points count as white space, trimming and
 * blank tests built on that rule, length counted in code points, and upper-casing by the full case
 * mapping. One test scans every code point from 0 to 0x10FFFF, so the white-space rule is checked
 * exhaustively rather than by examples.
 */
#include "morvu_uploader_gui/text_rules.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

using namespace morvu_uploader_gui::text_rules;

TEST(TextRules, WhiteSpaceIsZsOrBidiWsBS) {
    // Accepted: tab through CR, the separators 1C through 1F, NEL, no-break space and ideographic
    // space. Rejected: NUL, zero-width space, the BOM, the ideographic comma and an emoji, none of
    // which count as white space.
    for (char32_t ch : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\x1c', U'\x1d', U'\x1e', U'\x1f', U'\x85', U'\xa0',
                        U'\u1680', U'\u2000', U'\u2028', U'\u2029', U'\u3000'}) {
        EXPECT_TRUE(is_white_space(ch)) << std::hex << static_cast<unsigned>(ch);
    }
    for (char32_t ch : {U'a', U'\x00', U'\u200b', U'\ufeff', U'\u3001', U'\U0001F600'}) {
        EXPECT_FALSE(is_white_space(ch)) << std::hex << static_cast<unsigned>(ch);
    }
}

// The rule above names exactly Unicode's White_Space characters together with the
// information separators U+001C..U+001F, so both descriptions of white space share trim().
TEST(TextRules, WhiteSpaceIsUnicodeWhiteSpaceAndTheInformationSeparators) {
    std::vector<char32_t> expected;
    for (const auto& [first, last] : std::initializer_list<std::pair<char32_t, char32_t>>{{0x09, 0x0d},
                                                                                          {0x1c, 0x1f},
                                                                                          {0x20, 0x20},
                                                                                          {0x85, 0x85},
                                                                                          {0xa0, 0xa0},
                                                                                          {0x1680, 0x1680},
                                                                                          {0x2000, 0x200a},
                                                                                          {0x2028, 0x2029},
                                                                                          {0x202f, 0x202f},
                                                                                          {0x205f, 0x205f},
                                                                                          {0x3000, 0x3000}}) {
        for (char32_t ch = first; ch <= last; ++ch) expected.push_back(ch);
    }
    std::vector<char32_t> found;
    // char32_t can hold 0x110000, so the loop ends. Both lists are built in ascending order, so
    // their equality shows that every listed code point matches and that no other one does.
    for (char32_t ch = 0; ch <= 0x10ffff; ++ch) {
        if (is_white_space(ch)) found.push_back(ch);
    }
    EXPECT_EQ(found, expected);
}

TEST(TextRules, TrimAndBlank) {
    // Only the ends are stripped, and inner spaces survive. U+200B is not white space, so trim
    // leaves it in place at both ends.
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
    // Each of these two code points takes a surrogate pair, four UTF-16 units in all, yet the
    // count is 2.
    EXPECT_EQ(code_point_length(u"\U0001F600\U00020BB7"), 2);
}

TEST(TextRules, UpperIsTheFullMapping) {
    EXPECT_EQ(upper(u"xl"), QStringLiteral("XL"));
    EXPECT_EQ(upper(u"oN"), QStringLiteral("ON"));
    // The full mapping turns ß into two letters, so the result can be longer than the input, here
    // by one.
    EXPECT_EQ(upper(u"straße"), QStringLiteral("STRASSE"));
}
