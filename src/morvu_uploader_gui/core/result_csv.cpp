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

}  // namespace

void ResultWriter::write(const ResultRecord& record) {
    file_.append(bytes_of(csv_line(
        {QString::number(record.index), record.filename, status_text(record.status), record.message, record.timestamp})));
}

bool ResultWriter::write_header_if_empty() {
    return file_.append_if_empty(
        bytes_of(csv_line({QStringLiteral("index"), QStringLiteral("filename"), QStringLiteral("status"),
                           QStringLiteral("message"), QStringLiteral("timestamp")})));
}

ResultWriter _open_result_writer(const fs::path& result_path) {
    if (result_path.has_parent_path()) fs::create_directories(result_path.parent_path());
    // Opened (created when missing) first, and the header decided under the file's lock: jobs
    // that find the file missing at the same moment write one header between them.
    ResultWriter writer(result_path);
    writer.write_header_if_empty();
    return writer;
}

QString _result_timestamp(const QDateTime& local_time) {
    return local_time.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
}

}  // namespace morvu_uploader_gui::core::use_cases
