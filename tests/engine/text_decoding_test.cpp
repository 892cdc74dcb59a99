// Decoding the input CSV: strict UTF-8 first, code page 932 when that fails.

#include "csv_reading.h"

#include <string_view>

using namespace morvu_uploader_gui::core::use_cases;
using namespace csv_reading;
using morvu_uploader_gui::errors::ValidationError;
using test_support::TempDir;
namespace fs = std::filesystem;

TEST(TextDecoding, ByteOrderMarkIsKeptAsACharacter) {
    const QList<CsvRow> rows = _read_csv_rows(data_file("bom_extra_column.csv"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].columns().first(), QStringView(u"\ufeffid").toString());
    EXPECT_EQ(rows[0].value(QStringView(u"\ufeffid").toString()), u"1");
    EXPECT_EQ(rows[0].value("filename"), u"a.png");
    // Inside a cell too.
    EXPECT_EQ(read_bytes(kHeader + "\xef\xbb\xbf"
                                   "a,t\n")[0]
                  .value("filename"),
              QStringView(u"\ufeffa"));
}

TEST(TextDecoding, CodePage932FileGivesTheRowsOfItsUtf8Twin) {
    const QList<CsvRow> cp932 = _read_csv_rows(data_file("cp932_rows.csv"));
    const QList<CsvRow> utf8 = _read_csv_rows(data_file("utf8_rows.csv"));
    ASSERT_EQ(cp932.size(), 3);
    EXPECT_EQ(cp932, utf8);
    // Trail bytes equal to "\" (ソ, 表) and half-width katakana decode as such.
    EXPECT_EQ(cp932[0].value("filename"), u"ソ表.png");
    EXPECT_EQ(cp932[0].value("tags"), u"風景,写真");
    EXPECT_EQ(cp932[1].value("title"), u"引用符\"と,カンマ");
    EXPECT_EQ(cp932[1].value("comment"), u"二行の\r\nコメント");
    EXPECT_EQ(cp932[2].value("title"), u"半角ｶﾀｶﾅ～①");
}

TEST(TextDecoding, CodePage932Bytes) {
    const struct {
        QByteArray cell;
        std::u16string_view text;
    } cases[] = {
        // The five single bytes the system converter rejects.
        {"\x80\xa0\xfd\xfe\xff", u"\u0080\uf8f0\uf8f1\uf8f2\uf8f3"},
        {"\x81\x80\x81\x7e", u"÷×"},
        {"\x87\x40\xed\x40\xfa\x40", u"①纊ⅰ"},
        {"\xb1\xdf", u"ｱﾟ"},
        {"\x5c\x7e", u"\\~"},
    };
    for (const auto& c : cases) {
        const QList<CsvRow> rows = read_bytes(kHeader + c.cell + ",t\n");
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].value("filename"), QStringView(c.text)) << c.cell.toHex().toStdString();
    }
}

TEST(TextDecoding, NeitherEncodingDecodes) {
    try {
        _read_csv_rows(data_file("undecodable.csv"));
        FAIL() << "no error";
    } catch (const ValidationError& error) {
        EXPECT_EQ(error.code, QString("E2028"));
        EXPECT_EQ(error.message, QStringLiteral("CSVの文字コードを判定できません（UTF-8/Shift-JIS を確認してください）。"));
        ASSERT_TRUE(error.detail.has_value());
        // The last failure is that of code page 932, at the lead byte before the comma.
        EXPECT_TRUE(error.detail->contains("cp932")) << error.detail->toStdString();
        EXPECT_TRUE(error.detail->contains("0x81")) << error.detail->toStdString();
        EXPECT_TRUE(error.detail->contains(QString::number(kHeader.size() + 6))) << error.detail->toStdString();
    }
    // UTF-8 fails in a data row, code page 932 at the truncated lead byte at the end.
    const ValidationError truncated = read_error(kHeader + "a,\xe3\x81\n\x81");
    EXPECT_EQ(truncated.code, QString("E2028"));
    EXPECT_TRUE(truncated.detail->contains("incomplete")) << truncated.detail->toStdString();
}

TEST(TextDecoding, Utf8Sequences) {
    const struct {
        QByteArray cell;
        std::u16string_view text;
    } cases[] = {
        {"\xc3\xa9\xe3\x81\x82", u"éあ"},
        {"\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80", u"\u0800\ud7ff\ue000"},
        {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", u"\U00010000\U0010FFFF"},
        {"abcdefgh\xe3\x81\x82ijklmnopq", u"abcdefghあijklmnopq"},
        // Not UTF-8 (overlong forms, an encoded surrogate, above U+10FFFF): read as code page 932.
        {"\xc0\xaf", u"ﾀｯ"},
        {"\xe0\x80\xaf", u"烙ｯ"},
        {"\xed\xa0\x80", u"恝\u0080"},
        {"\xf4\x90\x80\x80", u"\ue33f\u0080\u0080"},
    };
    for (const auto& c : cases) {
        const QList<CsvRow> rows = read_bytes(kHeader + c.cell + ",t\n");
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0].value("filename"), QStringView(c.text)) << c.cell.toHex().toStdString();
    }
}
