#pragma once
// result.csv: one line per processed row, appended across runs.

#include "morvu_uploader_gui/core/progress.h"
#include "platform/files.h"

#include <QDateTime>
#include <QString>

#include <filesystem>

namespace morvu_uploader_gui::core::use_cases {

// One line of result.csv.
struct ResultRecord {
    qint64 index;  // 1-based position among the job's data rows
    QString filename;
    ProgressStatus status;  // a row's outcome: ok, dry_run, error or aborted
    QString message;
    QString timestamp;  // see _result_timestamp
};

// result.csv open for appending, with the line format: every field quoted, CR LF line ends.
// Closed when it goes. Only regular files: a pipe or a device there is refused when it is
// opened, before it could block the job.
class ResultWriter {
public:
    explicit ResultWriter(const std::filesystem::path& result_path) : file_(result_path) {}

    // Appends the record's line whole or not at all (a failed write leaves the file as it was
    // before the line), so that the file always parses; the line is in the file when this
    // returns. Throws std::filesystem::filesystem_error.
    void write(const ResultRecord& record);
    // The header line, whole or not at all as a record's line, when the file is empty: decided
    // under the lock that every writer of the file takes, so that only one of several jobs
    // writes it. Whether it wrote it.
    bool write_header_if_empty();
    // Closes the file; later calls do nothing.
    void close() { file_.close(); }

    const std::filesystem::path& path() const { return file_.path(); }

private:
    platform::AppendedFile file_;
};

// Opens result.csv for appending (its folder created as needed) and writes the header line
// when nothing was there or the file was empty. Several jobs may open and write one file at
// once: each line is whole, and the file has one header, its first line. Failures leave as
// filesystem_error.
ResultWriter _open_result_writer(const std::filesystem::path& result_path);

// The timestamp column's form of a local time: "YYYY-MM-DDTHH:MM:SS".
QString _result_timestamp(const QDateTime& local_time);

}  // namespace morvu_uploader_gui::core::use_cases
