#pragma once
// Reading an input CSV and the rules each of its rows must keep.

#include "morvu_uploader_gui/paths.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace morvu_uploader_gui::core::use_cases {

// The eight columns every input CSV must name, in this order.
inline constexpr std::size_t REQUIRED_COLUMN_COUNT = 8;
extern const QStringList REQUIRED_COLUMNS;
// REQUIRED_COLUMNS without "comment": the columns whose cell must not be empty.
extern const QStringList REQUIRED_VALUE_COLUMNS;
// Size letters of the CSV to the option values of the upload form's size selection.
extern const std::map<QString, QString> MIN_SIZE_MAP;

namespace detail {
// A part of one file's cells with the file's header, shared by the rows read from that part
// (defined with the reader).
struct CsvTable;

// How much of a file is read and decoded at a time. The defaults keep the reader's own memory
// small and in the processor's caches; tests pass tiny sizes to move every boundary.
struct ReadSizes {
    std::size_t read_bytes = 64 * 1024;  // bytes per read from the file
    qsizetype batch_chars = 128 * 1024;  // characters decoded before their records are read
};
}  // namespace detail

// One data row: column name -> cell text exactly as read (not trimmed). A column the record
// has no cell for reads as the empty text.

class CsvRow {
public:
    CsvRow() = default;
    // A row made by hand from (column, cell) pairs; a later pair of the same name counts.
    explicit CsvRow(const QList<std::pair<QString, QString>>& cells);
    // The row whose `count` cells start at `first` among the spans of `table`.
    CsvRow(std::shared_ptr<const detail::CsvTable> table, std::size_t first, std::size_t count)
        : table_(std::move(table)), first_(first), count_(count) {}

    // Column names in header order, each once.
    QStringList columns() const;
    bool contains(const QString& column) const;
    // The cell of `column`; empty when the row lacks the column. Valid while the row lives.
    QStringView value(const QString& column) const;
    // value() of each of REQUIRED_COLUMNS, in its order, without a look-up by name per row.
    std::array<QStringView, REQUIRED_COLUMN_COUNT> required_values() const;

    friend bool operator==(const CsvRow& a, const CsvRow& b);

private:
    // The cell at a position of the header; empty for -1 and past the record's cells.
    QStringView cell(qsizetype header_cell) const;

    std::shared_ptr<const detail::CsvTable> table_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

// What receives the rows of an input CSV as they are read.
struct CsvRowVisitor {
    // A data row, in file order. Its cells are valid during the call; a copy of the row keeps
    // them.
    std::function<void(const CsvRow&)> row;
    // The rows given so far are void: the file's decoding failed past them, and the rows come
    // again from the next encoding. May be left empty.
    std::function<void()> restart;
};

// Reads the file piece by piece, giving each data row to the visitor; the rows and errors are
// those of _read_csv_rows, which is built on it.
void for_each_csv_row(const std::filesystem::path& csv_file, const CsvRowVisitor& visitor,
                      const detail::ReadSizes& sizes = {});

// Reads the whole file: UTF-8, or failing that code page 932. Throws ValidationError E2026 (no
// header), E2027 (required columns missing) or E2028 (neither encoding decodes the file);
// failures to open or read the file leave as std::filesystem::filesystem_error, among them
// anything but a regular file (platform::not_a_regular_file: a pipe would block the caller).
QList<CsvRow> _read_csv_rows(const std::filesystem::path& csv_file);

// The image path of a row: the image folder joined with the row's trimmed file name by the
// platform's path rules (an absolute name stands alone), neither normalised nor resolved, as
// the row rules test and show it.
std::filesystem::path _image_path(const std::filesystem::path& images_dir, QStringView filename);

// The image path that the upload hands to the page: _image_path made absolute, with its
// symbolic links resolved.
std::filesystem::path _resolved_image_path(const std::filesystem::path& images_dir, QStringView filename);

// Throws a ValidationError for the first rule the row breaks: E2010..E2017, or E2018 for an
// image path that names neither a regular file nor a folder (a pipe or a device would block
// or never end when the page reads it). `row_index` is the row number shown in messages (2
// for the first data row).
void _validate_row(const CsvRow& row, qsizetype row_index, const std::filesystem::path& images_dir);
// The same rules for many rows of one image folder, opened once.
void _validate_row(const CsvRow& row, qsizetype row_index, const paths::FolderLookup& images_dir);

// "0".."3" for the upper-cased, trimmed size letter; std::out_of_range for any other text.
QString _normalize_min_size(QStringView value);

// Whether the upper-cased, trimmed text is "ON".
bool _normalize_toggle(QStringView value);

}  // namespace morvu_uploader_gui::core::use_cases
