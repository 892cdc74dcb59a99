// Reading the input CSV's header and rows, and judging one row.

#include "csv_reading.h"
#include "platform/files.h"

#include <sys/stat.h>

using namespace morvu_uploader_gui::core::use_cases;
using namespace csv_reading;
using morvu_uploader_gui::errors::ValidationError;
using test_support::TempDir;
namespace fs = std::filesystem;
using test_support::repeat;

// A header alone yields no rows, whether it is complete, missing its last two characters, or
// followed by an extra CRLF and an empty LF line.
TEST(ReadCsvRows, HeaderOnlyGivesNoRows) {
    EXPECT_TRUE(read_bytes(kHeader).isEmpty());
    EXPECT_TRUE(read_bytes(kHeader.chopped(2)).isEmpty());
    EXPECT_TRUE(read_bytes(kHeader + "\r\n\n").isEmpty());
}

// Headers are matched by name, not by position. The extra column "x" stays in columns() in header
// order, and a name absent from the header reads back as an empty value.
TEST(ReadCsvRows, HeaderInAnyOrderWithExtraColumns) {
    const QList<CsvRow> rows = read_bytes(
        "x,ai_generated,subscription,exclusive,min_size,comment,tags,title,filename\n"
        "1,ON,OFF,ON,S,c,g,t,a.png\n");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].columns(), QStringList({"x", "ai_generated", "subscription", "exclusive", "min_size", "comment",
                                              "tags", "title", "filename"}));
    EXPECT_EQ(rows[0].value("filename"), u"a.png");
    EXPECT_EQ(rows[0].value("x"), u"1");
    EXPECT_FALSE(rows[0].contains("nothing"));
    EXPECT_TRUE(rows[0].value("nothing").isEmpty());
    // required_values() is positional: entry i is the cell of REQUIRED_COLUMNS[i]. That lets
    // callers index by position instead of looking each name up.
    const auto required = rows[0].required_values();
    // The loop counts with std::size_t to match REQUIRED_COLUMN_COUNT, while REQUIRED_COLUMNS is
    // indexed by qsizetype, hence the cast.
    for (std::size_t i = 0; i < REQUIRED_COLUMN_COUNT; ++i) {
        EXPECT_EQ(required[i], rows[0].value(REQUIRED_COLUMNS[static_cast<qsizetype>(i)])) << i;
    }
}

TEST(ReadCsvRows, DuplicateHeaderNameTakesTheLaterCell) {
    // The header has "title" twice: once prepended and once inside kHeader. The first data record
    // lines up as title=early, filename=a.png, title=late, and so on. The second record has only
    // two cells, so the later "title" has no cell in it.
    const QList<CsvRow> rows = read_bytes("title," + kHeader + "early,a.png,late,g,,S,ON,ON,ON\nearly,b.png\n");
    ASSERT_EQ(rows.size(), 2);
    // The duplicate name appears once in columns(), at the position of its first occurrence.
    EXPECT_EQ(rows[0].columns().count("title"), 1);
    EXPECT_EQ(rows[0].columns().first(), "title");
    EXPECT_EQ(rows[0].value("title"), u"late");
    // The later occurrence has no cell in a short record: empty, not the earlier cell.
    EXPECT_EQ(rows[1].value("title"), u"");
    EXPECT_EQ(rows[0].required_values()[1], u"late");
    EXPECT_EQ(rows[1].required_values()[1], u"");
    EXPECT_EQ(rows[1].required_values()[0], u"b.png");
    // A default-constructed CsvRow still has an entry at index 0 of required_values(), and that
    // entry is empty.
    EXPECT_EQ(CsvRow().required_values()[0], u"");
}

// Each case gives the input bytes, the expected code and the full message. Header names must match
// exactly: changed case, a leading blank or a byte-order mark makes that column count as missing.
// Missing names are listed in alphabetical order, not header order.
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
        {"undecodable header", "a,b\x81\n", "E2028",
         "CSVの文字コードを判定できません（UTF-8/Shift-JIS を確認してください）。"},
        {"undecodable lone lead byte", "\x81", "E2028",
         "CSVの文字コードを判定できません（UTF-8/Shift-JIS を確認してください）。"},
    };
    for (const auto& c : cases) {
        const ValidationError error = read_error(c.bytes);
        EXPECT_EQ(error.code, QString(c.code)) << c.name;
        EXPECT_EQ(error.message, c.message) << c.name;
        // Only the encoding failure (E2028) carries a detail. The missing-header and
        // missing-column errors carry none.
        EXPECT_EQ(error.detail.has_value(), QString(c.code) == "E2028") << c.name;
    }
}

// Open and read failures are not turned into ValidationError: a missing file and a directory both
// surface as std::filesystem::filesystem_error.
TEST(ReadCsvRows, OpenAndReadFailuresPassThrough) {
    TempDir dir;
    EXPECT_THROW(_read_csv_rows(dir / "missing.csv"), fs::filesystem_error);
    EXPECT_THROW(_read_csv_rows(dir.path()), fs::filesystem_error);
}

// A pipe would block the reader until a writer comes, /dev/zero never ends: only a regular
// file is read, anything else fails before reading starts.
TEST(ReadCsvRows, OnlyARegularFileIsRead) {
    TempDir dir;
    // A FIFO stands in for a pipe. Opening it for reading would block, which is what the rejection
    // has to prevent.
    ASSERT_EQ(mkfifo((dir / "pipe.csv").c_str(), 0600), 0);
    dir.write("real.csv", kHeader);
    fs::create_symlink(dir / "pipe.csv", dir / "link-to-pipe.csv");
    fs::create_symlink(dir / "real.csv", dir / "link-to-file.csv");
    for (const fs::path& path : {dir / "pipe.csv", dir / "link-to-pipe.csv", fs::path("/dev/zero"), fs::path("/dev/null")}) {
        try {
            _read_csv_rows(path);
            ADD_FAILURE() << path << " was read";
        } catch (const fs::filesystem_error& error) {
            // The rejection uses the platform's not-a-regular-file error code. path1 is the path
            // as given, so for the symlink it is the link, not the pipe it points to.
            EXPECT_EQ(error.code(), platform::not_a_regular_file()) << error.what();
            EXPECT_EQ(error.path1(), path);
        }
    }
    // A symlink to a regular file is followed and read. The file holds only the header, so the
    // result is empty.
    EXPECT_TRUE(_read_csv_rows(dir / "link-to-file.csv").isEmpty());
}

// ---------------------------------------------------------------------------------------------

namespace {

// The fixture lays out dir/images with a plain file, a sub-folder, a FIFO, a link to the FIFO and
// a dangling link. It also adds two directory links, one into the sub-folder and one out to a
// sibling folder, plus files beside images. This covers every path shape that row validation
// meets.
class ValidateRow : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("images/img.png", "");
        dir.write("images/sub/inner.png", "");
        dir.write("elsewhere.png", "");
        dir.write("outside/x.png", "");
        ASSERT_EQ(mkfifo((dir / "images/pipe.png").c_str(), 0600), 0);
        // The link targets are relative, so they resolve against the folder that holds the link:
        // "pipe.png" means images/pipe.png.
        fs::create_symlink("pipe.png", dir / "images/to_pipe.png");
        fs::create_directory_symlink("sub", dir / "images/linked");
        fs::create_directory_symlink("../outside", dir / "images/out");
        fs::create_symlink("nowhere.png", dir / "images/dangling.png");
    }

    // A valid row with the given cells replaced (a null QString drops the column).
    CsvRow row(std::initializer_list<std::pair<QString, QString>> changes = {}) const {
        // These defaults pass every rule. The mixed case in "off" and "Off" already exercises the
        // case-insensitive switches.
        QList<std::pair<QString, QString>> cells{
            {"filename", "img.png"}, {"title", "t"},      {"tags", "a"},           {"comment", ""},
            {"min_size", "S"},       {"exclusive", "ON"}, {"subscription", "off"}, {"ai_generated", "Off"},
        };
        // A change only replaces the cell of a column already in the list. A change naming any
        // other column is ignored, not added.
        for (const auto& [column, cell] : changes) {
            for (auto& pair : cells) {
                if (pair.first == column) pair.second = cell;
            }
        }
        // A null QString removes the column, while an empty "" keeps it with an empty cell. The
        // cases rely on this to test absent and empty columns separately.
        cells.removeIf([](const auto& pair) { return pair.second.isNull(); });
        return CsvRow(cells);
    }

    // "" when the row passes, else "<code> <message>".
    QString outcome(const CsvRow& candidate, qsizetype row_index = 2) const {
        // Validation always runs against dir/images, so relative file names resolve there.
        try {
            _validate_row(candidate, row_index, dir / "images");
            return QString();
        } catch (const ValidationError& error) {
            // An error without a code shows as "?", so a missing code fails the comparison visibly
            // instead of passing as empty.
            return error.code.value_or("?") + " " + error.message;
        }
    }

    TempDir dir;
};

// The pieces are numbered, so they are all distinct; for example, tags(3, u",") gives "t0,t1,t2".
QString tags(int count, QStringView separator) {
    QStringList pieces;
    for (int i = 0; i < count; ++i) pieces.append(QStringLiteral("t%1").arg(i));
    return pieces.join(separator);
}

}  // namespace

// The cases also pin the order of the rules. An empty required cell is E2010 before any file
// check. A missing file (E2011) or a non-regular file (E2018) comes before the title length
// (E2012). Then come tags (E2013/E2014), comment (E2015), size (E2016) and finally the switches,
// where the first bad one is named (E2017).
TEST_F(ValidateRow, RulesInOrder) {
    // Expected messages join the image folder and the trimmed name with "/" exactly as typed, so
    // "sub/../gone/../img.png" appears unnormalised.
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
        {"missing image wins over a long title",
         {{"filename", "missing.png"}, {"title", repeat(u"x", 60)}},
         "E2011 画像ファイルが見つかりません: row=7 file=" + images + "/missing.png"},
        {"filename trimmed", {{"filename", " img.png\u3000"}}, ""},
        {"sub-folder entry", {{"filename", "sub"}}, ""},
        {"file in a sub-folder", {{"filename", "sub/inner.png"}}, ""},
        {"absolute filename", {{"filename", test_support::text_of(dir / "elsewhere.png")}}, ""},
        {"joined path not normalised",
         {{"filename", "sub/../gone/../img.png"}},
         "E2011 画像ファイルが見つかりません: row=7 file=" + images + "/sub/../gone/../img.png"},
        {"embedded NUL is missing",
         {{"filename", QString::fromUtf16(u"img.png\0x", 9)}},
         "E2011 画像ファイルが見つかりません: row=7 file=" + images + "/" + QString::fromUtf16(u"img.png\0x", 9)},
        // Links in the name are followed, and ".." after one is taken in its target, as the
        // system looks the joined path up.
        {"link component in the name", {{"filename", "linked/inner.png"}}, ""},
        {"'..' after a link", {{"filename", "out/../elsewhere.png"}}, ""},
        {"'..' above the folder", {{"filename", "../outside/x.png"}}, ""},
        {"dangling link is missing",
         {{"filename", "dangling.png"}},
         "E2011 画像ファイルが見つかりません: row=7 file=" + images + "/dangling.png"},
        // A pipe or a device would block the page's read or never end: refused, by name.
        {"pipe",
         {{"filename", "pipe.png"}},
         "E2018 画像ファイルが通常のファイルではありません: row=7 file=" + images + "/pipe.png"},
        {"link to a pipe",
         {{"filename", " to_pipe.png "}},
         "E2018 画像ファイルが通常のファイルではありません: row=7 file=" + images + "/to_pipe.png"},
        {"device", {{"filename", "/dev/zero"}}, "E2018 画像ファイルが通常のファイルではありません: row=7 file=/dev/zero"},
        {"pipe before a long title",
         {{"filename", "pipe.png"}, {"title", repeat(u"x", 60)}},
         "E2018 画像ファイルが通常のファイルではありません: row=7 file=" + images + "/pipe.png"},
        {"byte-order mark kept in the path",
         {{"filename", QStringView(u"\ufeffnope.png").toString()}},
         "E2011 画像ファイルが見つかりません: row=7 file=" + images + "/" + QStringView(u"\ufeffnope.png").toString()},
        {"title of 50", {{"title", repeat(u"あ", 50)}}, ""},
        {"title of 51", {{"title", repeat(u"あ", 51)}}, "E2012 タイトルが50文字を超えています: row=7"},
        {"blanks around a title of 50", {{"title", "  " + repeat(u"a", 50) + "\u3000"}}, ""},
        {"50 characters outside the BMP", {{"title", repeat(u"\U0001F600", 50)}}, ""},
        {"51 characters outside the BMP",
         {{"title", repeat(u"\U00020BB7", 51)}},
         "E2012 タイトルが50文字を超えています: row=7"},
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
    // The row index passed is 7, which is why every message reads row=7.
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(row(c.changes), 7), c.outcome) << c.name;
    }
}

TEST_F(ValidateRow, CarriesCodeAndNoDetail) {
    try {
        // Index 12 shows that the row number in the message comes from the argument, not from the
        // row.
        _validate_row(row({{"title", repeat(u"x", 51)}}), 12, dir / "images");
        FAIL();
    } catch (const ValidationError& error) {
        EXPECT_EQ(error.code, QString("E2012"));
        EXPECT_FALSE(error.detail.has_value());
        // text() gives the message without the code prefix.
        EXPECT_EQ(error.text(), QStringLiteral("タイトルが50文字を超えています: row=12"));
    }
}

// The size map runs S→"0", M→"1", L→"2", XL→"3", after trimming and ignoring case. An unknown size
// throws std::out_of_range, not a ValidationError.
TEST(Normalize, SizesAndSwitches) {
    EXPECT_EQ(_normalize_min_size(u" xl "), "3");
    EXPECT_EQ(_normalize_min_size(u"m"), "1");
    EXPECT_EQ(_normalize_min_size(u"S"), "0");
    EXPECT_EQ(_normalize_min_size(u"l"), "2");
    EXPECT_THROW(_normalize_min_size(u"XXL"), std::out_of_range);
    // A toggle is true only for a trimmed, case-insensitive "on", with U+3000 counting as a blank.
    // Anything else is false without error, including "yes", which only validation rejects as
    // E2017.
    EXPECT_TRUE(_normalize_toggle(u" oN\u3000"));
    EXPECT_FALSE(_normalize_toggle(u"OFF"));
    EXPECT_FALSE(_normalize_toggle(u"yes"));
    EXPECT_EQ(REQUIRED_COLUMNS.size(), 8);
    // There are eight required columns but seven required values: comment is the one column that
    // must exist yet may be empty.
    EXPECT_EQ(REQUIRED_VALUE_COLUMNS,
              QStringList({"filename", "title", "tags", "min_size", "exclusive", "subscription", "ai_generated"}));
}

// One image path for the row rules and for the upload: joined as typed for the rules, made
// absolute and link-resolved for the page.
TEST_F(ValidateRow, ImagePathOfARow) {
    const fs::path images = dir / "images";
    // _image_path joins the name to the folder textually, without resolving "..". An absolute name
    // replaces the folder entirely.
    EXPECT_EQ(_image_path(images, u"sub/../gone/x.png").native(), images.native() + "/sub/../gone/x.png");
    EXPECT_EQ(_image_path(images, u"/abs/x.png"), fs::path("/abs/x.png"));
    // _resolved_image_path follows the "linked" directory link to its target: linked/inner.png
    // becomes images/sub/inner.png.
    EXPECT_EQ(_resolved_image_path(images, u"linked/inner.png"), images / "sub/inner.png");
    // The ".." is applied after following "out", so it leaves the link's target folder. The result
    // is dir/elsewhere.png, not images/elsewhere.png.
    EXPECT_EQ(_resolved_image_path(images, u"out/../elsewhere.png"), dir / "elsewhere.png");
    // A leading "~" is an ordinary character here and is not expanded to the home folder.
    EXPECT_EQ(_resolved_image_path(images, u"~x.png"), images / "~x.png");
    EXPECT_EQ(_resolved_image_path(images, u"~"), images / "~");
    EXPECT_EQ(_resolved_image_path(images, test_support::text_of(dir / "elsewhere.png")), dir / "elsewhere.png");
    const test_support::ScopedCwd cwd(dir.path());
    // A relative images folder is resolved against the working directory, which ScopedCwd sets for
    // this call.
    EXPECT_EQ(_resolved_image_path("images", u"img.png"), images / "img.png");
}
