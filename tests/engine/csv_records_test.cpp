// The records of an input CSV: lenient RFC 4180, and memory that follows the rows.

#include "csv_reading.h"

#include <sys/resource.h>

#include <fstream>
#include <string>

using namespace morvu_uploader_gui::core::use_cases;
using namespace csv_reading;
using morvu_uploader_gui::errors::ValidationError;
using test_support::TempDir;
namespace fs = std::filesystem;

TEST(CsvRecords, LenientRecords) {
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
TEST(CsvRecords, MemoryFollowsTheRowsNotTheLineFeeds) {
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
