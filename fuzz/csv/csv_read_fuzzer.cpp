// Arbitrary bytes as an input CSV: rows or one of the reader's own errors, never a crash or a
// hang. Every row read is also judged, as the pre-run check would.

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

    try {
        const QList<use_cases::CsvRow> rows = use_cases::_read_csv_rows(csv);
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
        const QString code = error.code.value_or(QString());
        if (code != QStringLiteral("E2026") && code != QStringLiteral("E2027") && code != QStringLiteral("E2028"))
            std::abort();
        if ((code == QStringLiteral("E2028")) != error.detail.has_value()) std::abort();
    }
    return 0;
}
