#include "playwright/selectors.h"

#include <gtest/gtest.h>

namespace {

using namespace playwright::detail;

TEST(Selectors, TextLiteralsAreJsonAsThePythonClientWritesThem) {
    const struct {
        QString text;
        QString literal;
    } cases[] = {
        {"plain", R"("plain")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(back\slash)", R"("back\\slash")"},
        {"tab\tnew\nline\r", R"("tab\tnew\nline\r")"},
        {QString("\b\f") + QChar(0x01) + QChar(0x7f), R"("\b\f\u0001\u007f")"},
        {"作品", R"("\u4f5c\u54c1")"},
        {QString::fromUcs4(U"😀"), R"("\ud83d\ude00")"},
        {"", R"("")"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_quote(c.text), c.literal) << c.text.toStdString();
    // The flag selects exact matching: false appends i (case-insensitive), true appends s.
    EXPECT_EQ(escape_for_text_selector("a", false), R"("a"i)");
    EXPECT_EQ(escape_for_text_selector("a", true), R"("a"s)");
}

TEST(Selectors, RoleNamesEscapeOnlyBackslashAndQuote) {
    EXPECT_EQ(role_selector("link", nullptr, false), "internal:role=link");
    const QString name = R"(作品を"選択"\]>>)";
    // Only the quote and backslash are escaped; the ] and >> stay raw inside the quoted name.
    EXPECT_EQ(role_selector("link", &name, false), R"(internal:role=link[name="作品を\"選択\"\\]>>"i])");
    EXPECT_EQ(role_selector("button", &name, true), R"(internal:role=button[name="作品を\"選択\"\\]>>"s])");
    EXPECT_EQ(escape_for_attribute_selector(R"(\")", false), R"("\\\""i)");
}

TEST(Selectors, HasTextFilterIsAppendedAsACaseInsensitiveLiteral) {
    EXPECT_EQ(with_has_text("#list .box", "a.png"), R"(#list .box >> internal:has-text="a.png"i)");
    // The quote is escaped, so the >> inside stays part of the text.
    EXPECT_EQ(with_has_text("div", R"(" >> css=x)"), R"(div >> internal:has-text="\" >> css=x"i)");
}

}  // namespace
