#pragma once
// Reading an input CSV and the rules each of its rows must keep.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>

namespace morvu_uploader_gui::core::use_cases {

// The eight columns every input CSV must name, in this order.
extern const QStringList REQUIRED_COLUMNS;
// REQUIRED_COLUMNS without "comment": the columns whose cell must not be empty.
extern const QStringList REQUIRED_VALUE_COLUMNS;
// Size letters of the CSV to the option values of the upload form's size selection.
extern const std::map<QString, QString> MIN_SIZE_MAP;

namespace detail {
// The cells of one file, shared by all its rows (defined with the reader).
struct CsvCells;
}  // namespace detail

// One data row: column name -> cell text exactly as read (not trimmed). A column the record
// has no cell for reads as the empty text.

class CsvRow {
public:
    CsvRow() = default;
    // A row made by hand from (column, cell) pairs; a later pair of the same name counts.
    explicit CsvRow(const QList<std::pair<QString, QString>>& cells);
    // The row whose `count` cells start at `first` among the spans of `cells`.
    CsvRow(std::shared_ptr<const detail::CsvCells> cells, std::size_t first, std::size_t count)
        : cells_(std::move(cells)), first_(first), count_(count) {}

    // Column names in header order, each once.
    QStringList columns() const;
    bool contains(const QString& column) const;
    // The cell of `column`; empty when the row lacks the column. Valid while the row lives.
    QStringView value(const QString& column) const;

    friend bool operator==(const CsvRow& a, const CsvRow& b);

private:
    std::shared_ptr<const detail::CsvCells> cells_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

// Reads the whole file: UTF-8, or failing that code page 932. Throws ValidationError E2026 (no
// header), E2027 (required columns missing) or E2028 (neither encoding decodes the file);
// failures to open or read the file leave as std::filesystem::filesystem_error, among them
// anything but a regular file (platform::not_a_regular_file: a pipe would block the caller).
QList<CsvRow> _read_csv_rows(const std::filesystem::path& csv_file);

// Throws a ValidationError E2010..E2017 for the first rule the row breaks. `row_index` is the
// row number shown in messages (2 for the first data row).
void _validate_row(const CsvRow& row, qsizetype row_index, const std::filesystem::path& images_dir);

// "0".."3" for the upper-cased, trimmed size letter; std::out_of_range for any other text.
QString _normalize_min_size(QStringView value);

// Whether the upper-cased, trimmed text is "ON".
bool _normalize_toggle(QStringView value);

}  // namespace morvu_uploader_gui::core::use_cases
