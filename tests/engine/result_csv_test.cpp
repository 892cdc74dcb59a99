// The exact bytes of result.csv across jobs.

#include "support/test_files.h"
#include "morvu_uploader_gui/core/result_csv.h"

using namespace morvu_uploader_gui::core::use_cases;
using test_support::read_bytes;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

const QByteArray kHeaderLine = "\"index\",\"filename\",\"status\",\"message\",\"timestamp\"\r\n";

// One job: opens the file, writes the records, flushing after each, and closes it.
void run_job(const fs::path& path, const QList<ResultRecord>& records) {
    ResultOutput out = _open_result_writer(path);
    for (const ResultRecord& record : records) {
        out.writer.write(record);
        out.file->flush();
    }
    out.file->close();
}

}  // namespace

TEST(ResultCsv, ExactBytesAcrossTwoJobs) {
    TempDir dir;
    const fs::path path = dir / "state/deeper/result.csv";
    run_job(path, {
                      {1, "a.png", "ok", "", "2026-01-02T03:04:05"},
                      {2, "日本.png", "error", "E2033: 投稿処理に失敗しました。 \"x\"\nline2\r\n", "2026-01-02T03:04:06"},
                  });
    run_job(path, {{1, "c.png", "aborted", "E2090: 強制停止要求により処理を中断しました。", "2026-01-02T04:00:00"}});
    EXPECT_EQ(read_bytes(path),
              kHeaderLine + "\"1\",\"a.png\",\"ok\",\"\",\"2026-01-02T03:04:05\"\r\n" +
                  QByteArray("\"2\",\"日本.png\",\"error\",\"E2033: 投稿処理に失敗しました。 \"\"x\"\"\nline2\r\n\",\"2026-01-02T03:04:06\"\r\n") +
                  "\"1\",\"c.png\",\"aborted\",\"E2090: 強制停止要求により処理を中断しました。\",\"2026-01-02T04:00:00\"\r\n");
}

TEST(ResultCsv, HeaderOnlyForAMissingOrEmptyFile) {
    TempDir dir;
    const QByteArray line = "\"1\",\"a\",\"dry_run\",\"\",\"t\"\r\n";
    const struct {
        const char* name;
        std::optional<QByteArray> before;
        QByteArray after;
    } cases[] = {
        {"missing", std::nullopt, kHeaderLine + line},
        {"empty", QByteArray(), kHeaderLine + line},
        {"only the header", kHeaderLine, kHeaderLine + line},
        // Existing content is neither read nor tested.
        {"other content", "\xef\xbb\xbfother\n", "\xef\xbb\xbfother\n" + line},
    };
    int n = 0;
    for (const auto& c : cases) {
        const fs::path path = dir / std::to_string(n++) / "result.csv";
        fs::create_directories(path.parent_path());
        if (c.before) dir.write(path, *c.before);
        run_job(path, {{1, "a", "dry_run", "", "t"}});
        EXPECT_EQ(read_bytes(path), c.after) << c.name;
    }
}

TEST(ResultCsv, JobWithoutRowsLeavesTheHeader) {
    TempDir dir;
    {
        ResultOutput out = _open_result_writer(dir / "result.csv");
        // The job ends before any row; the file is closed on the way out.
    }
    EXPECT_EQ(read_bytes(dir / "result.csv"), kHeaderLine);
}

TEST(ResultCsv, FailuresPassThrough) {
    TempDir dir;
    fs::create_directories(dir / "result.csv");
    EXPECT_THROW(_open_result_writer(dir / "result.csv"), fs::filesystem_error);
    dir.write("file", "x");
    EXPECT_THROW(_open_result_writer(dir / "file/result.csv"), fs::filesystem_error);

    ResultOutput out = _open_result_writer(dir / "ok.csv");
    out.file->close();
    out.file->close();
    EXPECT_THROW(out.writer.write({1, "a", "ok", "", "t"}), fs::filesystem_error);
}

TEST(ResultCsv, Timestamp) {
    EXPECT_EQ(_result_timestamp(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890))), "2026-03-04T05:06:07");
    EXPECT_EQ(_result_timestamp(QDateTime(QDate(987, 12, 31), QTime(23, 59, 59))), "0987-12-31T23:59:59");
}
