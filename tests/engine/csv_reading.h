#pragma once
// Reading input CSVs from bytes, for the suites of the CSV reader.

#include "support/test_files.h"
#include "morvu_uploader_gui/core/csv_input.h"
#include "morvu_uploader_gui/errors.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace csv_reading {

using morvu_uploader_gui::core::use_cases::CsvRow;
using morvu_uploader_gui::errors::ValidationError;

inline std::filesystem::path data_file(const char* name) { return std::filesystem::path(MORVU_ENGINE_TEST_DATA) / name; }

inline const QByteArray& kHeader = test_support::kCsvHeader;

inline QList<CsvRow> read_bytes(const QByteArray& bytes) {
    test_support::TempDir dir;
    return morvu_uploader_gui::core::use_cases::_read_csv_rows(dir.write("in.csv", bytes));
}

// The cells of every row for the given columns.
inline QList<QStringList> cells(const QList<CsvRow>& rows, const QStringList& columns) {
    QList<QStringList> out;
    for (const CsvRow& row : rows) {
        QStringList line;
        for (const QString& column : columns) line.append(row.value(column).toString());
        out.append(line);
    }
    return out;
}

// The error that reading `bytes` raises; fails the test when there is none.
inline ValidationError read_error(const QByteArray& bytes) {
    try {
        read_bytes(bytes);
    } catch (const ValidationError& error) {
        return error;
    }
    ADD_FAILURE() << "no ValidationError for " << bytes.toStdString();
    return ValidationError(QString());
}

}  // namespace csv_reading
