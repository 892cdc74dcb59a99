// The exact bytes of result.csv across jobs, and what it refuses or keeps when it cannot be
// written.

#include "support/file_size_limit.h"
#include "support/released_children.h"
#include "support/test_files.h"
#include "morvu_uploader_gui/core/result_csv.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace morvu_uploader_gui::core::use_cases;
using test_support::FileSizeLimit;
using test_support::read_bytes;
using test_support::ReleasedChildren;
using test_support::TempDir;
namespace fs = std::filesystem;

namespace {

const QByteArray kHeaderLine = "\"index\",\"filename\",\"status\",\"message\",\"timestamp\"\r\n";

// One job: opens the file, writes the records and closes it.
void run_job(const fs::path& path, const QList<ResultRecord>& records) {
    ResultWriter out = _open_result_writer(path);
    for (const ResultRecord& record : records) out.write(record);
    out.close();
}

}  // namespace

TEST(ResultCsv, ExactBytesAcrossTwoJobs) {
    TempDir dir;
    const fs::path path = dir / "state/deeper/result.csv";
    run_job(path, {
                      {1, "a.png", ProgressStatus::ok, "", "2026-01-02T03:04:05"},
                      {2, "日本.png", ProgressStatus::error, "E2033: 投稿処理に失敗しました。 \"x\"\nline2\r\n",
                       "2026-01-02T03:04:06"},
                  });
    run_job(path,
            {{1, "c.png", ProgressStatus::aborted, "E2090: 強制停止要求により処理を中断しました。", "2026-01-02T04:00:00"}});
    EXPECT_EQ(
        read_bytes(path),
        kHeaderLine + "\"1\",\"a.png\",\"ok\",\"\",\"2026-01-02T03:04:05\"\r\n" +
            QByteArray("\"2\",\"日本.png\",\"error\",\"E2033: 投稿処理に失敗しました。 "
                       "\"\"x\"\"\nline2\r\n\",\"2026-01-02T03:04:06\"\r\n") +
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
        run_job(path, {{1, "a", ProgressStatus::dry_run, "", "t"}});
        EXPECT_EQ(read_bytes(path), c.after) << c.name;
    }
}

TEST(ResultCsv, JobWithoutRowsLeavesTheHeader) {
    TempDir dir;
    {
        ResultWriter out = _open_result_writer(dir / "result.csv");
        // The job ends before any row; the file is closed on the way out.
    }
    EXPECT_EQ(read_bytes(dir / "result.csv"), kHeaderLine);
}

TEST(ResultCsv, FailuresPassThrough) {
    TempDir dir;
    dir.write("file", "x");
    EXPECT_THROW(_open_result_writer(dir / "file/result.csv"), fs::filesystem_error);

    ResultWriter out = _open_result_writer(dir / "ok.csv");
    out.close();
    out.close();
    EXPECT_THROW(out.write({1, "a", ProgressStatus::ok, "", "t"}), fs::filesystem_error);
    EXPECT_EQ(read_bytes(dir / "ok.csv"), kHeaderLine);
}

// A pipe would block the job before its first row, for good when nothing reads it; a device
// swallows the lines. Anything but a regular file is refused when it is opened.
TEST(ResultCsv, OnlyARegularFileIsAppendedTo) {
    TempDir dir;
    const fs::path pipe = dir / "pipe" / "result.csv";
    fs::create_directories(pipe.parent_path());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // A reader, so that an open that does not refuse the pipe returns instead of blocking.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fs::create_directories(dir / "link");
    fs::create_symlink(pipe, dir / "link" / "result.csv");
    fs::create_directories(dir / "device");
    fs::create_symlink("/dev/null", dir / "device" / "result.csv");
    fs::create_directories(dir / "folder" / "result.csv");

    for (const fs::path& path :
         {pipe, dir / "link" / "result.csv", dir / "device" / "result.csv", dir / "folder" / "result.csv"}) {
        try {
            _open_result_writer(path);
            ADD_FAILURE() << path << " was opened";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), platform::not_a_regular_file()) << error.what();
            EXPECT_EQ(error.path1(), path);
            EXPECT_TRUE(std::string(error.what()).find("not a regular file") != std::string::npos) << error.what();
        }
    }
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "something was written into the pipe";
    ::close(reader);
}

// On a full disk (here: the file size limit, which fails write() the same way, part-way
// through a line) a line is written whole or not at all, so the file always parses and the
// next job's lines do not run on from a fragment.
TEST(ResultCsv, LineThatDoesNotFitIsNotLeftHalfWritten) {
    TempDir dir;
    const fs::path path = dir / "result.csv";
    const QByteArray first = "\"1\",\"a.png\",\"ok\",\"\",\"t\"\r\n";
    const QByteArray third = "\"3\",\"c.png\",\"ok\",\"\",\"t\"\r\n";
    {
        ResultWriter out = _open_result_writer(path);
        out.write({1, "a.png", ProgressStatus::ok, "", "t"});
        try {
            // Room for ten more bytes: the second line begins, then the write fails.
            const FileSizeLimit full(static_cast<rlim_t>(kHeaderLine.size() + first.size() + 10));
            out.write({2, "b.png", ProgressStatus::error, "E2033: 投稿処理に失敗しました。", "t"});
            ADD_FAILURE() << "the line cannot fit";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), std::errc::file_too_large) << error.what();
            EXPECT_EQ(error.path1(), path);
        }
        EXPECT_EQ(read_bytes(path), kHeaderLine + first);
        // Room again: the same file goes on at a line's start.
        out.write({3, "c.png", ProgressStatus::ok, "", "t"});
    }
    EXPECT_EQ(read_bytes(path), kHeaderLine + first + third);

    // A header that does not fit leaves an empty file, which the next job gives its header.
    const fs::path fresh = dir / "fresh" / "result.csv";
    try {
        const FileSizeLimit full(10);
        _open_result_writer(fresh);
        ADD_FAILURE() << "the header cannot fit";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_too_large) << error.what();
    }
    EXPECT_EQ(read_bytes(fresh), QByteArray());
    run_job(fresh, {{1, "a.png", ProgressStatus::ok, "", "t"}});
    EXPECT_EQ(read_bytes(fresh), kHeaderLine + first);
}

// Two windows on one login-state folder: jobs that find no result.csv at the same moment
// write one header between them, the first line, and each its own line after it.
TEST(ResultCsv, JobsOpeningAMissingFileTogetherWriteOneHeader) {
    constexpr int kJobs = 10;
    for (int round = 0; round < 8; ++round) {
        TempDir dir;
        const fs::path path = dir / "state" / "result.csv";
        ReleasedChildren jobs;
        for (int job = 1; job <= kJobs; ++job) {
            jobs.add([&, job] {
                run_job(path, {{job, "a.png", ProgressStatus::ok, "", "t"}});
                return 0;
            });
        }
        for (const int status : jobs.release_and_wait()) ASSERT_EQ(status, 0) << "round " << round;
        const std::string content = read_bytes(path).toStdString();
        const std::string header = kHeaderLine.toStdString();
        EXPECT_EQ(content.rfind(header, 0), 0u) << "round " << round << ": the first line is no header:\n" << content;
        EXPECT_EQ(QByteArray::fromStdString(content).count(kHeaderLine), 1) << "round " << round << ":\n" << content;
        // The rows after the header, in any order, each whole.
        std::vector<std::string> rows, expected;
        for (std::size_t at = std::min(content.size(), header.size()); at < content.size();) {
            const std::size_t end = content.find("\r\n", at);
            rows.push_back(content.substr(at, end == std::string::npos ? end : end + 2 - at));
            at += rows.back().size();
        }
        for (int job = 1; job <= kJobs; ++job)
            expected.push_back("\"" + std::to_string(job) + "\",\"a.png\",\"ok\",\"\",\"t\"\r\n");
        std::sort(rows.begin(), rows.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rows, expected) << "round " << round;
    }
}

TEST(ResultCsv, Timestamp) {
    EXPECT_EQ(_result_timestamp(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 890))), "2026-03-04T05:06:07");
    EXPECT_EQ(_result_timestamp(QDateTime(QDate(987, 12, 31), QTime(23, 59, 59))), "0987-12-31T23:59:59");
}

// The statuses as result.csv and the progress payloads spell them, and read back from a payload.
TEST(ProgressStatuses, SpellingsAndPayloads) {
    const struct {
        ProgressStatus status;
        const char* text;
        bool outcome;
    } cases[] = {
        {ProgressStatus::ready, "ready", false}, {ProgressStatus::running, "running", false},
        {ProgressStatus::ok, "ok", true},        {ProgressStatus::dry_run, "dry_run", true},
        {ProgressStatus::error, "error", true},  {ProgressStatus::aborted, "aborted", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_text(c.status), QString::fromLatin1(c.text));
        EXPECT_EQ(is_row_outcome(c.status), c.outcome) << c.text;
        EXPECT_EQ(payload_status({{QStringLiteral("status"), QString::fromLatin1(c.text)}}), c.status) << c.text;
    }
    for (const ProgressPayload& unknown :
         {ProgressPayload{}, ProgressPayload{{QStringLiteral("status"), QStringLiteral("OK")}},
          ProgressPayload{{QStringLiteral("status"), QStringLiteral("")}}, ProgressPayload{{QStringLiteral("status"), 2}}}) {
        EXPECT_EQ(payload_status(unknown), std::nullopt);
    }
}
