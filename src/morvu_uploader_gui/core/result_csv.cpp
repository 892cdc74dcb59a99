// result.csv: one line per processed row, appended across jobs.

#include "morvu_uploader_gui/core/result_csv.h"

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace morvu_uploader_gui::core::use_cases {

namespace {

[[noreturn]] void throw_io_error(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error ? error : EIO, std::generic_category()));
}

// Every field quoted, a quote doubled, CR LF at the end; nothing else is escaped, so a line
// break inside a field stays there unchanged.
QByteArray csv_line(std::initializer_list<QString> fields) {
    QByteArray line;
    bool first = true;
    for (const QString& field : fields) {
        if (!first) line += ',';
        first = false;
        line += '"';
        line += field.toUtf8().replace('"', QByteArrayView("\"\""));
        line += '"';
    }
    line += "\r\n";
    return line;
}

bool header_needed(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) return true;
    // A folder or other non-file there gets no header; opening it fails next.
    return fs::is_regular_file(status) && fs::file_size(path, error) == 0 && !error;
}

}  // namespace

ResultFile::ResultFile(std::FILE* file, fs::path path) : file_(file), path_(std::move(path)) {}

ResultFile::~ResultFile() {
    if (file_) std::fclose(file_);
}

void ResultFile::write(QByteArrayView bytes) {
    if (!file_) throw_io_error("result file is closed", path_, EBADF);
    if (std::fwrite(bytes.data(), 1, static_cast<std::size_t>(bytes.size()), file_) != static_cast<std::size_t>(bytes.size())) {
        throw_io_error("cannot write the result file", path_, errno);
    }
}

void ResultFile::flush() {
    if (!file_) throw_io_error("result file is closed", path_, EBADF);
    if (std::fflush(file_) != 0) throw_io_error("cannot write the result file", path_, errno);
}

void ResultFile::close() {
    if (!file_) return;
    std::FILE* file = std::exchange(file_, nullptr);
    if (std::fclose(file) != 0) throw_io_error("cannot close the result file", path_, errno);
}

void ResultRecordWriter::write(const ResultRecord& record) const {
    file_->write(csv_line({QString::number(record.index), record.filename, record.status, record.message, record.timestamp}));
}

ResultOutput _open_result_writer(const fs::path& result_path) {
    if (result_path.has_parent_path()) fs::create_directories(result_path.parent_path());
    const bool header = header_needed(result_path);
    // Binary append: line ends are written exactly as given.
#ifdef _WIN32
    std::FILE* file = _wfopen(result_path.c_str(), L"ab");
#else
    std::FILE* file = std::fopen(result_path.c_str(), "ab");
#endif
    if (!file) throw_io_error("cannot open the result file", result_path, errno);
    auto opened = std::make_unique<ResultFile>(file, result_path);
    ResultRecordWriter writer(*opened);
    if (header) {
        opened->write(csv_line({QStringLiteral("index"), QStringLiteral("filename"), QStringLiteral("status"),
                                QStringLiteral("message"), QStringLiteral("timestamp")}));
    }
    return ResultOutput{std::move(opened), writer};
}

QString _result_timestamp(const QDateTime& local_time) {
    return local_time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

}  // namespace morvu_uploader_gui::core::use_cases
