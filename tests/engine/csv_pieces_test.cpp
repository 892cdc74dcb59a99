// Reading an input CSV piece by piece: whatever the sizes of the pieces read from the file and
// of the parts decoded at a time, the rows and errors are those of the file read whole.

#include "csv_reading.h"

#include <optional>

using namespace morvu_uploader_gui::core::use_cases;
using namespace csv_reading;
using morvu_uploader_gui::core::use_cases::detail::ReadSizes;
using morvu_uploader_gui::errors::ValidationError;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Every row as (column, cell) pairs, or the error that ended the reading.
struct Outcome {
    QList<QStringList> rows;
    std::optional<QStringList> error;  // code, message, detail

    bool operator==(const Outcome&) const = default;
};

QStringList row_cells(const CsvRow& row) {
    QStringList cells;
    for (const QString& column : row.columns()) cells << column << row.value(column).toString();
    return cells;
}

QStringList error_of(const ValidationError& error) {
    return {error.code.value_or("-"), error.message, error.detail.value_or("-")};
}

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    if (outcome.error) return out << "error " << outcome.error->join(" | ").toStdString();
    for (const QStringList& row : outcome.rows) out << "[" << row.join(" | ").toStdString() << "] ";
    return out;
}

Outcome read_whole(const fs::path& file) {
    Outcome outcome;
    try {
        for (const CsvRow& row : _read_csv_rows(file)) outcome.rows.append(row_cells(row));
    } catch (const ValidationError& error) {
        outcome.error = error_of(error);
    }
    return outcome;
}

// Rows looked at during the call only, as the pre-run check does, so that the reader reuses
// its memory; or kept, as the upload does, and looked at after the reading.
Outcome read_in_pieces(const fs::path& file, const ReadSizes& sizes, bool keep_rows) {
    Outcome outcome;
    QList<CsvRow> kept;
    try {
        for_each_csv_row(file,
                         {
                             .row =
                                 [&](const CsvRow& row) {
                                     if (keep_rows) {
                                         kept.append(row);
                                     } else {
                                         outcome.rows.append(row_cells(row));
                                     }
                                 },
                             .restart =
                                 [&] {
                                     kept.clear();
                                     outcome.rows.clear();
                                 },
                         },
                         sizes);
    } catch (const ValidationError& error) {
        outcome.error = error_of(error);
        outcome.rows.clear();
    }
    for (const CsvRow& row : kept) outcome.rows.append(row_cells(row));
    return outcome;
}

}  // namespace

TEST(CsvPieces, EverySplitGivesTheRowsOfTheWholeFile) {
    const QByteArray multi_byte = kHeader + "a,t\r\n\xc3\xa9\xe3\x81\x82\xf0\x90\x80\x80,t\n";
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"records of every kind", kHeader +
                                      "\"a,b\nc\",t\r\n\"say \"\"hi\"\"\",t\r\"ab\"cd\"e,t\na\"b,t\"\n\r\n\n\r\r\nshort\n" +
                                      "a,t,g,c,S,ON,ON,ON,x,y\r\n,,,,,,,\n \"a\" , t \n\"\"\"\",\"\"\r\nlast,\"t\""},
        {"lone quote runs to the end", kHeader + "a,\"t,x\ny,z\n"},
        {"ends in CR", kHeader + "a,t\r"},
        {"ends in a doubled quote", kHeader + "\"a\"\""},
        {"ends inside an unquoted cell", kHeader + "a,t"},
        {"header only, no line break", kHeader.chopped(2)},
        {"duplicate header name", "title," + kHeader + "early,a.png,late,g,,S,ON,ON,ON\nearly,b.png\n"},
        {"quoted line breaks in the header",
         "\"file\nname\",filename,title,tags,comment,min_size,exclusive,subscription,ai_generated\r\nx,a,t\n"},
        {"multi-byte characters", multi_byte},
        {"byte-order mark", "\xef\xbb\xbf" + kHeader + "\xef\xbb\xbf" + "a,t\n"},
        {"code page 932 after valid UTF-8 rows", kHeader + "a,t\nb,u\nc,\x82\xa0\x81\x40\x5c\n\x80\xa0\xfd,t\n"},
        {"code page 932 lead byte at the end", kHeader + "a,t\n\x82"},
        {"neither encoding, late", kHeader + "a,\xe3\x81\n\x81"},
        {"empty file", ""},
        {"first line empty", "\r\n" + kHeader},
        {"bad header before an undecodable row", "a,b\n\xff\xff\n"},
        {"empty first line before undecodable bytes", "\n\x81,\n"},
        {"undecodable header", "a,b\x81\n"},
        {"undecodable lone lead byte", "\x81"},
        {"header cut by an undecodable byte after a quoted line break",
         "filename,\"title\n\xff\",tags,comment,min_size,exclusive,subscription,ai_generated\n"},
    };
    TempDir dir;
    std::vector<std::pair<std::string, fs::path>> files;
    int n = 0;
    for (const auto& c : cases)
        files.emplace_back(c.name, dir.write(("in" + std::to_string(n++) + ".csv").c_str(), c.bytes));
    for (const char* name : {"cp932_rows.csv", "utf8_rows.csv", "undecodable.csv", "bom_extra_column.csv"})
        files.emplace_back(name, data_file(name));

    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        const Outcome whole = read_whole(file);
        for (const std::size_t read_bytes : {1, 2, 3, 5}) {
            for (const qsizetype batch_chars : {1, 2, 3, 7, 16}) {
                for (const bool keep_rows : {false, true}) {
                    const ReadSizes sizes{.read_bytes = read_bytes, .batch_chars = batch_chars};
                    ASSERT_EQ(read_in_pieces(file, sizes, keep_rows), whole)
                        << "read_bytes=" << read_bytes << " batch_chars=" << batch_chars << " keep_rows=" << keep_rows;
                }
            }
        }
    }
    // The reference itself holds every character that the pieces cut.
    EXPECT_EQ(read_whole(dir.write("multi.csv", multi_byte)).rows.last()[1], QStringView(u"éあ\U00010000").toString());
}

// A file much larger than one part: every row once, in order, for a visitor that keeps
// none of them; the rows of an attempt that failed late are given up before the next one.
TEST(CsvPieces, LargeFileInOrderAndRestartAfterALateFailure) {
    constexpr int kRows = 20'000;
    const auto file_of = [](const QByteArray& title) {
        QByteArray bytes = kHeader;
        for (int i = 0; i < kRows; ++i)
            bytes += "img_" + QByteArray::number(i) + ".png,\"" + title + "\r\n" + QByteArray(i % 97, 'x') + "\",t\n";
        return bytes;
    };
    TempDir dir;
    // UTF-8 throughout; then rows that both encodings read alike, and a last one that only
    // code page 932 decodes.
    const fs::path utf8 = dir.write("utf8.csv", file_of("風景"));
    const fs::path late = dir.write("late.csv", file_of("view") + "last,\x82\xa0\n");

    for (const fs::path& file : {utf8, late}) {
        SCOPED_TRACE(file.filename().string());
        int rows = 0;
        int restarts = 0;
        bool in_order = true;
        QString last;
        const CsvRowVisitor visitor{
            .row =
                [&](const CsvRow& row) {
                    in_order = in_order && (rows == kRows || row.value("filename") == QString("img_%1.png").arg(rows));
                    last = row.value("title").toString();
                    ++rows;
                },
            .restart =
                [&] {
                    ++restarts;
                    rows = 0;
                },
        };
        for_each_csv_row(file, visitor);
        EXPECT_TRUE(in_order);
        if (file == utf8) {
            EXPECT_EQ(rows, kRows);
            EXPECT_EQ(restarts, 0);
            EXPECT_EQ(last, "風景\r\n" + QString((kRows - 1) % 97, 'x'));
        } else {
            EXPECT_EQ(rows, kRows + 1);
            EXPECT_EQ(restarts, 1);
            EXPECT_EQ(last, u"あ");
        }
    }
}
