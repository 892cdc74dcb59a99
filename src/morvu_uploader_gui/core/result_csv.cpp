// result.csv: one line per processed row, appended across jobs.

#include "morvu_uploader_gui/core/result_csv.h"

#include <QByteArray>

#include <initializer_list>
#include <string_view>

namespace fs = std::filesystem;

namespace morvu_uploader_gui::core::use_cases {

namespace {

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

std::string_view bytes_of(const QByteArray& line) { return {line.constData(), static_cast<std::size_t>(line.size())}; }

bool header_needed(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) return true;
    // A folder or other non-file there gets no header; opening it fails next.
    return fs::is_regular_file(status) && fs::file_size(path, error) == 0 && !error;
}

}  // namespace

void ResultWriter::write(const ResultRecord& record) {
    file_.append(bytes_of(csv_line(
        {QString::number(record.index), record.filename, status_text(record.status), record.message, record.timestamp})));
}

void ResultWriter::write_header() {
    file_.append(bytes_of(csv_line({QStringLiteral("index"), QStringLiteral("filename"), QStringLiteral("status"),
                                    QStringLiteral("message"), QStringLiteral("timestamp")})));
}

ResultWriter _open_result_writer(const fs::path& result_path) {
    if (result_path.has_parent_path()) fs::create_directories(result_path.parent_path());
    const bool header = header_needed(result_path);
    ResultWriter writer(result_path);
    if (header) writer.write_header();
    return writer;
}

QString _result_timestamp(const QDateTime& local_time) {
    return local_time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

}  // namespace morvu_uploader_gui::core::use_cases
