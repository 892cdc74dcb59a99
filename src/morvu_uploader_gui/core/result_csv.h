#pragma once
// result.csv: one line per processed row, appended across runs.

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace morvu_uploader_gui::core::use_cases {

// One line of result.csv.
struct ResultRecord {
    qint64 index;       // 1-based position among the job's data rows
    QString filename;
    QString status;     // "ok", "dry_run", "error" or "aborted"
    QString message;
    QString timestamp;  // see _result_timestamp
};

// result.csv open for appending; bytes are written as given. Closed on destruction.
class ResultFile {
public:
    ResultFile(std::FILE* file, std::filesystem::path path);
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;
    ~ResultFile();

    // These throw std::filesystem::filesystem_error on failure.
    void write(QByteArrayView bytes);
    void flush();
    // Flushes and closes; later calls do nothing.
    void close();

    bool is_open() const { return file_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::FILE* file_;
    std::filesystem::path path_;
};

// Writes ResultRecords to the file it is bound to: every field quoted, CR LF line ends.
class ResultRecordWriter {
public:
    explicit ResultRecordWriter(ResultFile& file) : file_(&file) {}
    void write(const ResultRecord& record) const;

private:
    ResultFile* file_;
};

struct ResultOutput {
    std::unique_ptr<ResultFile> file;
    ResultRecordWriter writer;
};

// Opens result.csv for appending (its folder created as needed) and writes the header line
// when nothing was there or the file was empty. Failures leave as filesystem_error.
ResultOutput _open_result_writer(const std::filesystem::path& result_path);

// The timestamp column's form of a local time: "YYYY-MM-DDTHH:MM:SS".
QString _result_timestamp(const QDateTime& local_time);

}  // namespace morvu_uploader_gui::core::use_cases
