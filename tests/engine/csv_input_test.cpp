// Reading the input CSV and judging one row.

#include "support/test_files.h"
#include "morvu_uploader_gui/core/csv_input.h"
#include "morvu_uploader_gui/errors.h"
#include "platform/files.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

using namespace morvu_uploader_gui::core::use_cases;
using morvu_uploader_gui::errors::ValidationError;
using test_support::repeat;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

fs::path data_file(const char* name) { return fs::path(MORVU_ENGINE_TEST_DATA) / name; }

const QByteArray& kHeader = test_support::kCsvHeader;

QList<CsvRow> read_bytes(const QByteArray& bytes) {
    TempDir dir;
    return _read_csv_rows(dir.write("in.csv", bytes));
}

// The cells of every row for the given columns.
QList<QStringList> cells(const QList<CsvRow>& rows, const QStringList& columns) {
    QList<QStringList> out;
    for (const CsvRow& row : rows) {
        QStringList line;
        for (const QString& column : columns) line.append(row.value(column).toString());
        out.append(line);
    }
    return out;
}

// The error that reading `bytes` raises; fails the test when there is none.
ValidationError read_error(const QByteArray& bytes) {
    try {
        read_bytes(bytes);
    } catch (const ValidationError& error) {
        return error;
    }
    ADD_FAILURE() << "no ValidationError for " << bytes.toStdString();
    return ValidationError(QString());
}

}  // namespace

TEST(ReadCsvRows, LenientRecords) {
    const QStringList two{"filename", "title"};
    const struct {
        const char* name;
        QByteArray body;
        QList<QStringList> rows;
    } cases[] = {
        {"quoted comma and line break", "\"a,b\nc\",t\r\n", {{"a,b\nc", "t"}}},
        {"quoted CR LF kept as is", "\"a\r\nb\",t\n", {{"a\r\nb", "t"}}},
        {"doubled quotes", "\"say \"\"hi\"\"\",t\n", {{"say \"hi\"", "t"}}},
        {"text after the closing quote", "\"ab\"cd\"e,t\n", {{"abcd\"e", "t"}}},
        {"quote inside an unquoted cell", "a\"b,t\"\n", {{"a\"b", "t\""}}},
        {"no white space skipped", " \"a\" , t \n", {{" \"a\" ", " t "}}},
        {"CR, LF and CR LF ends", "a,t\rb,u\nc,v\r\nd,w", {{"a", "t"}, {"b", "u"}, {"c", "v"}, {"d", "w"}}},
        {"empty lines skipped", "\r\na,t\n\n\r\r\nb,u\n\n", {{"a", "t"}, {"b", "u"}}},
        {"short line", "a\n", {{"a", ""}}},
        {"trailing comma", "a,\n", {{"a", ""}}},
        {"only commas", ",,,,,,,\n", {{"", ""}}},
        {"extra cells ignored", "a,t,g,c,S,ON,ON,ON,x,y\n", {{"a", "t"}}},
        {"lone quote runs to the end", "a,\"t,x\ny,z\n", {{"a", "t,x\ny,z\n"}}},
        {"lone quote in the first cell", "\"a,t\nb,u", {{"a,t\nb,u", ""}}},
        {"quote closed at the end", "a,\"t\"", {{"a", "t"}}},
        {"NUL is ordinary", QByteArray("a\0b,t\n", 6), {{QString::fromUtf16(u"a\0b", 3), "t"}}},
        {"blank line is a row", " \n", {{" ", ""}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cells(read_bytes(kHeader + c.body), two), c.rows) << c.name;
    }
}

TEST(ReadCsvRows, HeaderOnlyGivesNoRows) {
    EXPECT_TRUE(read_bytes(kHeader).isEmpty());
    EXPECT_TRUE(read_bytes(kHeader.chopped(2)).isEmpty());
    EXPECT_TRUE(read_bytes(kHeader + "\r\n\n").isEmpty());
}

TEST(ReadCsvRows, HeaderInAnyOrderWithExtraColumns) {
    const QList<CsvRow> rows = read_bytes("x,ai_generated,subscription,exclusive,min_size,comment,tags,title,filename\n"
                                          "1,ON,OFF,ON,S,c,g,t,a.png\n");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].columns(), QStringList({"x", "ai_generated", "subscription", "exclusive", "min_size", "comment",
                                               "tags", "title", "filename"}));
    EXPECT_EQ(rows[0].value("filename"), u"a.png");
    EXPECT_EQ(rows[0].value("x"), u"1");
    EXPECT_FALSE(rows[0].contains("nothing"));
    EXPECT_TRUE(rows[0].value("nothing").isEmpty());
}

TEST(ReadCsvRows, DuplicateHeaderNameTakesTheLaterCell) {
    const QList<CsvRow> rows = read_bytes("title," + kHeader + "early,a.png,late,g,,S,ON,ON,ON\nearly,b.png\n");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].columns().count("title"), 1);
    EXPECT_EQ(rows[0].columns().first(), "title");
    EXPECT_EQ(rows[0].value("title"), u"late");
    // The later occurrence has no cell in a short record: empty, not the earlier cell.
    EXPECT_EQ(rows[1].value("title"), u"");
}

TEST(ReadCsvRows, HeaderErrors) {
    const struct {
        const char* name;
        QByteArray bytes;
        const char* code;
        QString message;
    } cases[] = {
        {"empty file", "", "E2026", "CSVヘッダがありません。"},
        {"first line empty", "\r\n" + kHeader, "E2026", "CSVヘッダがありません。"},
        {"first line LF", "\n" + kHeader, "E2026", "CSVヘッダがありません。"},
        {"tags and comment missing", "filename,title,min_size,exclusive,subscription,ai_generated\n", "E2027",
         "必須列不足: comment, tags"},
        {"no required name", "a,b\n", "E2027",
         "必須列不足: ai_generated, comment, exclusive, filename, min_size, subscription, tags, title"},
        {"case counts", "filename,Title,tags,comment,min_size,exclusive,subscription,ai_generated\n", "E2027",
         "必須列不足: title"},
        {"blank counts", "filename, title,tags,comment,min_size,exclusive,subscription,ai_generated\n", "E2027",
         "必須列不足: title"},
        {"byte-order mark before filename", "\xef\xbb\xbf" + kHeader, "E2027", "必須列不足: filename"},
        // The UTF-8 attempt sees the header first and ends the reading there.
        {"bad header before an undecodable row", "a,b\n\xff\xff\n", "E2027",
         "必須列不足: ai_generated, comment, exclusive, filename, min_size, subscription, tags, title"},
        {"empty first line before undecodable bytes", "\n\x81,\n", "E2026", "CSVヘッダがありません。"},
        // An undecodable header is no header at all for either attempt.
        {"undecodable header", "a,b\x81\n", "E2028", "CSVの文字コードを判定できません（UTF-8/Shift-JIS を確認してください）。"},
        {"undecodable lone lead byte", "\x81", "E2028", "CSVの文字コードを判定できません（UTF-8/Shift-JIS を確認してください）。"},
    };
    for (const auto& c : cases) {
        const ValidationError error = read_error(c.bytes);
        EXPECT_EQ(error.code, QString(c.code)) << c.name;
        EXPECT_EQ(error.message, c.message) << c.name;
        EXPECT_EQ(error.detail.has_value(), QString(c.code) == "E2028") << c.name;
    }
}

TEST(ReadCsvRows, ByteOrderMarkIsKeptAsACharacter) {
    const QList<CsvRow> rows = _read_csv_rows(data_file("bom_extra_column.csv"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].columns().first(), QStringView(u"\ufeffid").toString());
    EXPECT_EQ(rows[0].value(QStringView(u"\ufeffid").toString()), u"1");
    EXPECT_EQ(rows[0].value("filename"), u"a.png");
    // Inside a cell too.
    EXPECT_EQ(read_bytes(kHeader + "\xef\xbb\xbf" "a,t\n")[0].value("filename"), QStringView(u"\ufeffa"));
}

TEST(ReadCsvRows, CodePage932FileGivesTheRowsOfItsUtf8Twin) {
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

TEST(ReadCsvRows, CodePage932Bytes) {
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

TEST(ReadCsvRows, NeitherEncodingDecodes) {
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

TEST(ReadCsvRows, Utf8Sequences) {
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

TEST(ReadCsvRows, OpenAndReadFailuresPassThrough) {
    TempDir dir;
    EXPECT_THROW(_read_csv_rows(dir / "missing.csv"), fs::filesystem_error);
    EXPECT_THROW(_read_csv_rows(dir.path()), fs::filesystem_error);
}

namespace {

// Caps the process's address space at what it uses now plus `headroom` for a scope, so that
// a reader whose memory follows something other than the rows fails with std::bad_alloc.
class AddressSpaceLimit {
public:
    explicit AddressSpaceLimit(rlim_t headroom) {
        getrlimit(RLIMIT_AS, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = vm_size() + headroom;
        setrlimit(RLIMIT_AS, &limit);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &saved_); }

private:
    static rlim_t vm_size() {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
        }
        return 0;
    }
    rlimit saved_{};
};

}  // namespace

// Memory follows the rows, not the line feeds: blank lines and a quoted cell full of line
// breaks take little more than the file's text.
TEST(ReadCsvRows, MemoryFollowsTheRowsNotTheLineFeeds) {
    constexpr int kLines = 20'000'000;
    const struct {
        const char* name;
        QByteArray bytes;
        qsizetype rows;
        qsizetype first_cell;
    } cases[] = {
        {"blank lines", kHeader + QByteArray(kLines, '\n'), 0, 0},
        {"blank CR LF lines", kHeader + QByteArray(kLines, '\r').replace("\r", "\r\n").left(kLines), 0, 0},
        {"one quoted cell of line breaks", kHeader + '"' + QByteArray(kLines, '\n') + "\",t\n", 1, kLines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path file = dir.write("in.csv", c.bytes);
        // The file's bytes and its text (two bytes a character) fit easily; one span per line
        // feed and cell would not.
        const AddressSpaceLimit limit(1024ull << 20);
        try {
            const QList<CsvRow> rows = _read_csv_rows(file);
            ASSERT_EQ(rows.size(), c.rows);
            if (c.rows) {
                EXPECT_EQ(rows[0].value("filename").size(), c.first_cell);
            }
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "out of memory";
        }
    }
}

// A pipe would block the reader until a writer comes, /dev/zero never ends: only a regular
// file is read, anything else fails before reading starts.
TEST(ReadCsvRows, OnlyARegularFileIsRead) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
    dir.write("real.csv", kHeader);
    fs::create_symlink(dir / "pipe.csv", dir / "link-to-pipe.csv");
    fs::create_symlink(dir / "real.csv", dir / "link-to-file.csv");
    for (const fs::path& path : {dir / "pipe.csv", dir / "link-to-pipe.csv", fs::path("/dev/zero"), fs::path("/dev/null")}) {
        try {
            _read_csv_rows(path);
            ADD_FAILURE() << path << " was read";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), platform::not_a_regular_file()) << error.what();
            EXPECT_EQ(error.path1(), path);
        }
    }
    EXPECT_TRUE(_read_csv_rows(dir / "link-to-file.csv").isEmpty());
}

// ---------------------------------------------------------------------------------------------

namespace {

class ValidateRow : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("images/img.png", "");
        dir.write("images/sub/inner.png", "");
        dir.write("elsewhere.png", "");
    }

    // A valid row with the given cells replaced (a null QString drops the column).
    CsvRow row(std::initializer_list<std::pair<QString, QString>> changes = {}) const {
        QList<std::pair<QString, QString>> cells{
            {"filename", "img.png"}, {"title", "t"}, {"tags", "a"}, {"comment", ""}, {"min_size", "S"},
            {"exclusive", "ON"}, {"subscription", "off"}, {"ai_generated", "Off"},
        };
        for (const auto& [column, cell] : changes) {
            for (auto& pair : cells) {
                if (pair.first == column) pair.second = cell;
            }
        }
        cells.removeIf([](const auto& pair) { return pair.second.isNull(); });
        return CsvRow(cells);
    }

    // "" when the row passes, else "<code> <message>".
    QString outcome(const CsvRow& candidate, qsizetype row_index = 2) const {
        try {
            _validate_row(candidate, row_index, dir / "images");
            return QString();
        } catch (const ValidationError& error) {
            return error.code.value_or("?") + " " + error.message;
        }
    }

    TempDir dir;
};

QString tags(int count, QStringView separator) {
    QStringList pieces;
    for (int i = 0; i < count; ++i) pieces.append(QStringLiteral("t%1").arg(i));
    return pieces.join(separator);
}

}  // namespace

TEST_F(ValidateRow, RulesInOrder) {
    const QString images = test_support::text_of(dir / "images");
    const struct {
        const char* name;
        std::initializer_list<std::pair<QString, QString>> changes;
        QString outcome;
    } cases[] = {
        {"valid", {}, ""},
        {"empty filename is E2010, not E2011", {{"filename", ""}}, "E2010 必須列が空です: row=7 col=filename"},
        {"blank filename", {{"filename", " \u3000\t"}}, "E2010 必須列が空です: row=7 col=filename"},
        {"empty size is E2010, not E2016", {{"min_size", ""}}, "E2010 必須列が空です: row=7 col=min_size"},
        {"lacking column counts as empty", {{"ai_generated", QString()}}, "E2010 必須列が空です: row=7 col=ai_generated"},
        {"comment may be empty and absent", {{"comment", QString()}}, ""},
        {"missing image wins over a long title", {{"filename", "missing.png"}, {"title", repeat(u"x", 60)}},
         "E2011 画像ファイルが見つかりません: row=7 file=" + images + "/missing.png"},
        {"filename trimmed", {{"filename", " img.png\u3000"}}, ""},
        {"sub-folder entry", {{"filename", "sub"}}, ""},
        {"file in a sub-folder", {{"filename", "sub/inner.png"}}, ""},
        {"absolute filename", {{"filename", test_support::text_of(dir / "elsewhere.png")}}, ""},
        {"joined path not normalised", {{"filename", "sub/../gone/../img.png"}},
         "E2011 画像ファイルが見つかりません: row=7 file=" + images + "/sub/../gone/../img.png"},
        {"embedded NUL is missing", {{"filename", QString::fromUtf16(u"img.png\0x", 9)}},
         "E2011 画像ファイルが見つかりません: row=7 file=" + images + "/" + QString::fromUtf16(u"img.png\0x", 9)},
        {"byte-order mark kept in the path", {{"filename", QStringView(u"\ufeffnope.png").toString()}},
         "E2011 画像ファイルが見つかりません: row=7 file=" + images + "/" + QStringView(u"\ufeffnope.png").toString()},
        {"title of 50", {{"title", repeat(u"あ", 50)}}, ""},
        {"title of 51", {{"title", repeat(u"あ", 51)}}, "E2012 タイトルが50文字を超えています: row=7"},
        {"blanks around a title of 50", {{"title", "  " + repeat(u"a", 50) + "\u3000"}}, ""},
        {"50 characters outside the BMP", {{"title", repeat(u"\U0001F600", 50)}}, ""},
        {"51 characters outside the BMP", {{"title", repeat(u"\U00020BB7", 51)}}, "E2012 タイトルが50文字を超えています: row=7"},
        {"tags with empty pieces", {{"tags", "a, b,,c ,"}}, ""},
        {"only commas and blanks", {{"tags", ", ,"}}, "E2013 タグが空です: row=7"},
        {"50 tags", {{"tags", tags(50, u",")}}, ""},
        {"51 tags", {{"tags", tags(51, u", ")}}, "E2014 タグが50個を超えています: row=7"},
        {"ideographic commas do not split", {{"tags", tags(51, u"\u3001")}}, ""},
        {"full-width commas do not split", {{"tags", tags(51, u"\uff0c")}}, ""},
        {"repeated tags count each", {{"tags", repeat(u"a,", 51)}}, "E2014 タグが50個を超えています: row=7"},
        {"comment of 250", {{"comment", repeat(u"c", 250)}}, ""},
        {"comment of 251", {{"comment", repeat(u"c", 251)}}, "E2015 コメントが250文字を超えています: row=7"},
        {"size xl with blanks", {{"min_size", " xl "}}, ""},
        {"size XXL", {{"min_size", "XXL"}}, "E2016 min_size不正: row=7"},
        {"long s upper-cases to S", {{"min_size", "\u017f"}}, ""},
        {"switches on and Off with blanks", {{"exclusive", " on "}, {"subscription", "Off\t"}}, ""},
        {"exclusive yes", {{"exclusive", "yes"}}, "E2017 exclusive不正: row=7"},
        {"first bad switch named", {{"subscription", "1"}, {"ai_generated", "0"}}, "E2017 subscription不正: row=7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(row(c.changes), 7), c.outcome) << c.name;
    }
}

TEST_F(ValidateRow, CarriesCodeAndNoDetail) {
    try {
        _validate_row(row({{"title", repeat(u"x", 51)}}), 12, dir / "images");
        FAIL();
    } catch (const ValidationError& error) {
        EXPECT_EQ(error.code, QString("E2012"));
        EXPECT_FALSE(error.detail.has_value());
        EXPECT_EQ(error.text(), QStringLiteral("タイトルが50文字を超えています: row=12"));
    }
}

TEST(Normalize, SizesAndSwitches) {
    EXPECT_EQ(_normalize_min_size(u" xl "), "3");
    EXPECT_EQ(_normalize_min_size(u"m"), "1");
    EXPECT_EQ(_normalize_min_size(u"S"), "0");
    EXPECT_EQ(_normalize_min_size(u"l"), "2");
    EXPECT_THROW(_normalize_min_size(u"XXL"), std::out_of_range);
    EXPECT_TRUE(_normalize_toggle(u" oN\u3000"));
    EXPECT_FALSE(_normalize_toggle(u"OFF"));
    EXPECT_FALSE(_normalize_toggle(u"yes"));
    EXPECT_EQ(REQUIRED_COLUMNS.size(), 8);
    EXPECT_EQ(REQUIRED_VALUE_COLUMNS, QStringList({"filename", "title", "tags", "min_size", "exclusive", "subscription", "ai_generated"}));
}
