#pragma once
// The records of a decoded input CSV: lenient RFC 4180, read into cells that stay slices of
// the text wherever they can. Internals of csv_input.

#include <QString>
#include <QStringView>

#include <cstddef>
#include <vector>

namespace morvu_uploader_gui::core::use_cases::detail {

// The cells of one file: the decoded text, the cells that are not a single slice of it
// (doubled quotes, text after a closing quote), and where each cell lies.
struct CsvCells {
    // A cell: `size` characters from `begin` in `text`, or from ~begin in `joined` when
    // begin is negative.
    struct Span {
        qsizetype begin = 0;
        qsizetype size = 0;
    };

    QStringView cell(const Span& span) const {
        return span.begin >= 0 ? QStringView(text).sliced(span.begin, span.size)
                               : QStringView(joined).sliced(~span.begin, span.size);
    }

    QString text;
    QString joined;
    std::vector<Span> spans;  // every record's cells, record after record
};

// Lenient RFC 4180 records over the text of `cells`: a quoted cell runs to its closing quote
// ("" inside stands for "), text after the closing quote is appended to the cell, a quote
// inside an unquoted cell is ordinary, a record ends at CR LF, LF or CR, and the end of the
// text inside a quoted cell ends both the cell and the record. Cells are appended to the
// spans of `cells`.
class RecordReader {
public:
    explicit RecordReader(CsvCells& cells) : cells_(cells), text_(cells.text) {}

    struct Record {
        std::size_t stored = 0;  // cells appended to the spans; 0 for an empty line
        bool ended_by_line_break = false;
    };

    bool at_end() const { return pos_ >= text_.size(); }

    // Reads the next record, storing at most `keep` of its cells.
    Record next(std::size_t keep);

private:
    void skip_line_break();
    CsvCells::Span read_cell();

    CsvCells& cells_;
    QStringView text_;
    qsizetype pos_ = 0;
};

}  // namespace morvu_uploader_gui::core::use_cases::detail
