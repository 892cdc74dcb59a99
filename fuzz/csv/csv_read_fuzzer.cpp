// Arbitrary bytes as an input CSV: rows or one of the reader's own errors, never a crash or a
// hang, and the same when the file is read in tiny pieces. Every row read is also judged, as the
// pre-run check would.

#include "morvu_uploader_gui/core/csv_input.h"
#include "morvu_uploader_gui/errors.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
namespace use_cases = morvu_uploader_gui::core::use_cases;
using morvu_uploader_gui::errors::ValidationError;

namespace {

struct Scratch {
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "morvu_csv_fuzz_XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        fs::create_directories(dir / "images");
        std::fclose(std::fopen((dir / "images/a.png").c_str(), "wb"));
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
};

QStringList cells_of(const use_cases::CsvRow& row) {
    QStringList cells;
    for (const QString& column : row.columns()) cells << column << row.value(column).toString();
    return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scratch scratch;
    const fs::path csv = scratch.dir / "in.csv";
    // An odd first byte puts a valid header before the rest, so that data rows are reached too.
    static const char header[] = "filename,title,tags,comment,min_size,exclusive,subscription,ai_generated\r\n";
    const bool with_header = size > 0 && (data[0] & 1);
    std::FILE* file = std::fopen(csv.c_str(), "wb");
    if (!file) std::abort();
    if (with_header && std::fwrite(header, 1, sizeof header - 1, file) != sizeof header - 1) std::abort();
    const uint8_t* body = with_header ? data + 1 : data;
    const size_t body_size = with_header ? size - 1 : size;
    if (std::fwrite(body, 1, body_size, file) != body_size || std::fclose(file) != 0) std::abort();

    // Read in tiny pieces, the same rows or the same error as read whole.
    const use_cases::detail::ReadSizes tiny{.read_bytes = 1 + size % 5,
                                            .batch_chars = 1 + static_cast<qsizetype>(size % 11)};
    QList<QStringList> pieces;
    QString pieces_error;
    try {
        use_cases::for_each_csv_row(csv,
                                    {
                                        .row = [&](const use_cases::CsvRow& row) { pieces.append(cells_of(row)); },
                                        .restart = [&] { pieces.clear(); },
                                    },
                                    tiny);
    } catch (const ValidationError& error) {
        pieces_error = error.message + error.detail.value_or(QString());
    }

    try {
        const QList<use_cases::CsvRow> rows = use_cases::_read_csv_rows(csv);
        if (!pieces_error.isEmpty() || pieces.size() != rows.size()) std::abort();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (cells_of(rows[i]) != pieces[i]) std::abort();
        }
        qsizetype row_index = 2;
        for (const use_cases::CsvRow& row : rows) {
            for (const QString& column : row.columns()) (void)row.value(column);
            try {
                use_cases::_validate_row(row, row_index++, scratch.dir / "images");
            } catch (const ValidationError& error) {
                if (!error.code || !error.code->startsWith(QStringLiteral("E201"))) std::abort();
            }
        }
    } catch (const ValidationError& error) {
        if (pieces_error != error.message + error.detail.value_or(QString())) std::abort();
        const QString code = error.code.value_or(QString());
        if (code != QStringLiteral("E2026") && code != QStringLiteral("E2027") && code != QStringLiteral("E2028"))
            std::abort();
        if ((code == QStringLiteral("E2028")) != error.detail.has_value()) std::abort();
    }
    return 0;
}
