// The header and rows of an input CSV, and the rules each row must keep.

#include "morvu_uploader_gui/core/csv_input.h"

#include "morvu_uploader_gui/core/csv_records.h"
#include "morvu_uploader_gui/core/text_decoding.h"
#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/paths.h"
#include "morvu_uploader_gui/text_rules.h"
#include "platform/files.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using morvu_uploader_gui::errors::ValidationError;
namespace text = morvu_uploader_gui::text_rules;

namespace morvu_uploader_gui::core::use_cases {

const QStringList REQUIRED_COLUMNS{
    QStringLiteral("filename"), QStringLiteral("title"),     QStringLiteral("tags"),         QStringLiteral("comment"),
    QStringLiteral("min_size"), QStringLiteral("exclusive"), QStringLiteral("subscription"), QStringLiteral("ai_generated"),
};

const QStringList REQUIRED_VALUE_COLUMNS{
    QStringLiteral("filename"),  QStringLiteral("title"),        QStringLiteral("tags"),         QStringLiteral("min_size"),
    QStringLiteral("exclusive"), QStringLiteral("subscription"), QStringLiteral("ai_generated"),
};

const std::map<QString, QString> MIN_SIZE_MAP{
    {QStringLiteral("S"), QStringLiteral("0")},
    {QStringLiteral("M"), QStringLiteral("1")},
    {QStringLiteral("L"), QStringLiteral("2")},
    {QStringLiteral("XL"), QStringLiteral("3")},
};

// ---------------------------------------------------------------------------------------------
// CSV rows

namespace detail {

// The header record of an input CSV.
struct CsvHeader {
    CsvHeader() = default;
    explicit CsvHeader(const QStringList& cells);

    // Position of the last occurrence of `name` among the header's cells; -1 when absent.
    qsizetype cell_of(const QString& name) const;

    QStringList names;         // each name once, in the order of first occurrence
    qsizetype cell_count = 0;  // cells of the header record
    // cell_of for each of REQUIRED_COLUMNS, found once for all the rows.
    std::array<qsizetype, REQUIRED_COLUMN_COUNT> required_cells{};

private:
    // Parallel to `names`. A usual header has a handful of names, which a scan finds faster
    // than a hash; a very wide one is hashed.
    std::vector<qsizetype> cells_;
    QHash<QString, qsizetype> wide_;
};

// A part of one file's cells with the file's header, shared by the rows read from that part.
struct CsvTable {
    CsvHeader header;
    CsvCells cells;
};

namespace {
constexpr qsizetype kScannedNames = 32;
}  // namespace

CsvHeader::CsvHeader(const QStringList& cells) : cell_count(cells.size()) {
    QHash<QString, qsizetype> last;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (!last.contains(cells[i])) names.append(cells[i]);
        last.insert(cells[i], i);
    }
    for (const QString& name : names) cells_.push_back(last.value(name));
    if (names.size() > kScannedNames) wide_ = std::move(last);
    for (std::size_t i = 0; i < REQUIRED_COLUMN_COUNT; ++i)
        required_cells[i] = cell_of(REQUIRED_COLUMNS[static_cast<qsizetype>(i)]);
}

qsizetype CsvHeader::cell_of(const QString& name) const {
    if (names.size() > kScannedNames) return wide_.value(name, -1);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& candidate = names[i];
        if (candidate.size() == name.size() && std::equal(candidate.cbegin(), candidate.cend(), name.cbegin())) {
            return cells_[static_cast<std::size_t>(i)];
        }
    }
    return -1;
}

}  // namespace detail

using detail::CsvCells;
using detail::CsvHeader;
using detail::CsvTable;
using detail::Encoding;
using detail::ReadSizes;
using detail::RecordReader;
using detail::StreamDecoder;

CsvRow::CsvRow(const QList<std::pair<QString, QString>>& cells) {
    auto made = std::make_shared<CsvTable>();
    QStringList names;
    for (const auto& [name, cell] : cells) {
        names.append(name);
        made->cells.spans.push_back({made->cells.text.size(), cell.size()});
        made->cells.text += cell;
    }
    made->header = CsvHeader(names);
    count_ = made->cells.spans.size();
    table_ = std::move(made);
}

QStringList CsvRow::columns() const { return table_ ? table_->header.names : QStringList{}; }

bool CsvRow::contains(const QString& column) const { return table_ && table_->header.cell_of(column) >= 0; }

QStringView CsvRow::value(const QString& column) const {
    return table_ ? cell(table_->header.cell_of(column)) : QStringView();
}

std::array<QStringView, REQUIRED_COLUMN_COUNT> CsvRow::required_values() const {
    std::array<QStringView, REQUIRED_COLUMN_COUNT> values;
    if (!table_) return values;
    for (std::size_t i = 0; i < REQUIRED_COLUMN_COUNT; ++i) values[i] = cell(table_->header.required_cells[i]);
    return values;
}

QStringView CsvRow::cell(qsizetype header_cell) const {
    if (header_cell < 0 || static_cast<std::size_t>(header_cell) >= count_) return {};
    return table_->cells.cell(table_->cells.spans[first_ + static_cast<std::size_t>(header_cell)]);
}

bool operator==(const CsvRow& a, const CsvRow& b) {
    const QStringList names = a.columns();
    if (names != b.columns()) return false;
    return std::all_of(names.begin(), names.end(), [&](const QString& name) { return a.value(name) == b.value(name); });
}

namespace {

ValidationError coded_error(const QString& message, const char* code) {
    return ValidationError(message, {.code = QString::fromLatin1(code)});
}

// The text of a file, decoded as it is read.
class DecodedFile {
public:
    DecodedFile(const fs::path& file, Encoding encoding, std::size_t read_bytes)
        : file_(file),
          decoder_(encoding),
          read_bytes_(std::max<std::size_t>(read_bytes, 1)),
          bytes_(read_bytes_ + 4, '\0') {}

    // Appends to `text` until it holds at least `size` characters or the text has ended.
    void fill(QString& text, qsizetype size) {
        while (!ended_ && text.size() < size) {
            // What the last piece ended inside of (at most three bytes) stays at the front.
            const std::size_t got = file_.read_some(bytes_.data() + held_, read_bytes_);
            held_ += got;
            const std::size_t used = decoder_.decode({bytes_.data(), held_}, got == 0, text);
            held_ -= used;
            std::memmove(bytes_.data(), bytes_.data() + used, held_);
            ended_ = got == 0 || decoder_.failure().has_value();
        }
    }

    // Whether no more text follows: the file's end, or a byte the encoding does not have.
    bool ended() const { return ended_; }
    const std::optional<QString>& failure() const { return decoder_.failure(); }

private:
    platform::RegularFileReader file_;
    StreamDecoder decoder_;
    std::size_t read_bytes_;
    std::string bytes_;
    std::size_t held_ = 0;
    bool ended_ = false;
};

ValidationError no_header() { return coded_error(QStringLiteral("CSVヘッダがありません。"), "E2026"); }

// The header's names; throws E2026 or E2027 for a header that lacks them.
CsvHeader header_of(const CsvCells& cells, std::size_t stored) {
    if (stored == 0) throw no_header();
    QStringList names;
    for (const CsvCells::Span& span : cells.spans) names.append(cells.cell(span).toString());
    const QSet<QString> present(names.begin(), names.end());
    QStringList missing;
    for (const QString& column : REQUIRED_COLUMNS) {
        if (!present.contains(column)) missing.append(column);
    }
    if (!missing.isEmpty()) {
        std::sort(missing.begin(), missing.end());
        throw coded_error(QStringLiteral("必須列不足: ") + missing.join(QStringLiteral(", ")), "E2027");
    }
    return CsvHeader(names);
}

// One attempt over one encoding of the file; false, with `failure` set, when its decoding
// failed and the rows it gave are void.
bool read_rows(const fs::path& csv_file, Encoding encoding, const ReadSizes& sizes, const CsvRowVisitor& visitor,
               QString& failure) {
    DecodedFile input(csv_file, encoding, sizes.read_bytes);
    const qsizetype batch_chars = std::max<qsizetype>(sizes.batch_chars, 1);
    auto table = std::make_shared<CsvTable>();
    bool header_read = false;
    qsizetype batch = batch_chars;
    for (;;) {
        CsvCells& cells = table->cells;
        input.fill(cells.text, batch);
        const bool more = !input.ended();
        RecordReader reader(cells, more);
        if (!header_read) {
            if (reader.at_end()) {
                if (input.failure()) break;
                throw no_header();
            }
            const RecordReader::Record first = reader.next(SIZE_MAX);
            if (first.unfinished) {
                batch = 2 * cells.text.size();
                continue;
            }
            // A header that runs into the undecodable byte is itself undecodable.
            if (input.failure() && !first.ended_by_line_break) break;
            table->header = header_of(cells, first.stored);
            cells.spans.clear();
            cells.joined.clear();
            header_read = true;
        }
        const auto keep = static_cast<std::size_t>(table->header.cell_count);
        while (!reader.at_end()) {
            const std::size_t first_cell = cells.spans.size();
            const RecordReader::Record record = reader.next(keep);
            if (record.unfinished) break;
            if (record.stored == 0) continue;
            visitor.row(CsvRow(table, first_cell, record.stored));
        }
        if (!more) break;
        // The record the text ended inside of starts the next part. Rows that the visitor
        // kept hold on to this one, which then stays as it is.
        const qsizetype read = reader.position();
        if (table.use_count() > 1) {
            auto next = std::make_shared<CsvTable>();
            next->header = table->header;
            next->cells.text = cells.text.sliced(read);
            table = std::move(next);
        } else {
            cells.text.remove(0, read);
            cells.spans.clear();
            cells.joined.clear();
        }
        // At least as much again as a long record has so far, so that reading it stays linear.
        batch = std::max(batch_chars, 2 * table->cells.text.size());
    }
    if (!input.failure()) return true;
    failure = *input.failure();
    return false;
}

// ---------------------------------------------------------------------------------------------
// Rows

QString row_number(qsizetype row_index) { return QString::number(row_index); }

// Pieces between commas that are not blank.
qsizetype tag_count(QStringView cell) {
    qsizetype count = 0;
    bool filled = false;
    for (const QChar ch : cell) {
        if (ch == u',') {
            count += filled;
            filled = false;
        } else if (!filled && !text::is_white_space(ch.unicode())) {
            filled = true;
        }
    }
    return count + filled;
}

bool is_toggle(QStringView cell) {
    const QStringView value = text::trimmed_view(cell);
    return text::upper_equals(value, u"ON") || text::upper_equals(value, u"OFF");
}

bool is_size(QStringView cell) {
    const QStringView value = text::trimmed_view(cell);
    return std::any_of(MIN_SIZE_MAP.begin(), MIN_SIZE_MAP.end(),
                       [&](const auto& entry) { return text::upper_equals(value, entry.first); });
}

}  // namespace

void for_each_csv_row(const fs::path& csv_file, const CsvRowVisitor& visitor, const ReadSizes& sizes) {
    QString last_failure;
    for (const Encoding encoding : {Encoding::utf8, Encoding::cp932}) {
        // Each attempt starts afresh from the file itself.
        if (read_rows(csv_file, encoding, sizes, visitor, last_failure)) return;
        if (visitor.restart) visitor.restart();
    }
    throw ValidationError(QStringLiteral("CSVの文字コードを判定できません（UTF-8/Shift-JIS を確認してください）。"),
                          {.detail = last_failure, .code = QStringLiteral("E2028")});
}

QList<CsvRow> _read_csv_rows(const fs::path& csv_file) {
    QList<CsvRow> rows;
    for_each_csv_row(csv_file, {
                                   .row = [&](const CsvRow& row) { rows.append(row); },
                                   .restart = [&] { rows.clear(); },
                               });
    return rows;
}

fs::path _image_path(const fs::path& images_dir, QStringView filename) {
    return fs::path(paths::join_native(images_dir, filename));
}

fs::path _resolved_image_path(const fs::path& images_dir, QStringView filename) {
    // Made absolute first, so that a leading "~" of a name is never read as the home folder.
    return paths::expand_and_resolve(path_text(fs::absolute(_image_path(images_dir, filename))));
}

void _validate_row(const CsvRow& row, qsizetype row_index, const fs::path& images_dir) {
    _validate_row(row, row_index, paths::FolderLookup(images_dir));
}

void _validate_row(const CsvRow& row, qsizetype row_index, const paths::FolderLookup& images_dir) {
    // In the order of REQUIRED_COLUMNS.
    enum { kFilename, kTitle, kTags, kComment, kMinSize, kExclusive, kSubscription, kAiGenerated, kColumns };
    static_assert(kColumns == REQUIRED_COLUMN_COUNT);
    const std::array<QStringView, REQUIRED_COLUMN_COUNT> cell = row.required_values();

    for (int i = 0; i < kColumns; ++i) {
        if (i != kComment && text::is_blank(cell[i])) {
            throw coded_error(QStringLiteral("必須列が空です: row=") + row_number(row_index) + QStringLiteral(" col=") +
                                  REQUIRED_COLUMNS[i],
                              "E2010");
        }
    }
    // One look at the image tells whether it is there and whether it can be read as a file.
    const QStringView filename = text::trimmed_view(cell[kFilename]);
    const paths::EntryKind image = images_dir.entry_at(filename).kind;
    if (image == paths::EntryKind::none) {
        throw coded_error(QStringLiteral("画像ファイルが見つかりません: row=") + row_number(row_index) +
                              QStringLiteral(" file=") + path_text(_image_path(images_dir.folder(), filename)),
                          "E2011");
    }
    if (image == paths::EntryKind::other) {
        throw coded_error(QStringLiteral("画像ファイルが通常のファイルではありません: row=") + row_number(row_index) +
                              QStringLiteral(" file=") + path_text(_image_path(images_dir.folder(), filename)),
                          "E2018");
    }
    if (text::code_point_length(text::trimmed_view(cell[kTitle])) > 50) {
        throw coded_error(QStringLiteral("タイトルが50文字を超えています: row=") + row_number(row_index), "E2012");
    }
    const qsizetype tags = tag_count(cell[kTags]);
    if (tags == 0) throw coded_error(QStringLiteral("タグが空です: row=") + row_number(row_index), "E2013");
    if (tags > 50) throw coded_error(QStringLiteral("タグが50個を超えています: row=") + row_number(row_index), "E2014");
    if (text::code_point_length(text::trimmed_view(cell[kComment])) > 250) {
        throw coded_error(QStringLiteral("コメントが250文字を超えています: row=") + row_number(row_index), "E2015");
    }
    if (!is_size(cell[kMinSize])) throw coded_error(QStringLiteral("min_size不正: row=") + row_number(row_index), "E2016");
    for (const int i : {kExclusive, kSubscription, kAiGenerated}) {
        if (!is_toggle(cell[i]))
            throw coded_error(REQUIRED_COLUMNS[i] + QStringLiteral("不正: row=") + row_number(row_index), "E2017");
    }
}

QString _normalize_min_size(QStringView value) { return MIN_SIZE_MAP.at(text::upper(text::trimmed_view(value))); }

bool _normalize_toggle(QStringView value) { return text::upper(text::trimmed_view(value)) == u"ON"; }

}  // namespace morvu_uploader_gui::core::use_cases
