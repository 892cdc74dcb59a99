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
//
// The text may be the start of what is still being read (`more_follows`): a record that runs
// to its end is then left unread, with nothing appended, for a reader over the longer text.
class RecordReader {
public:
    RecordReader(CsvCells& cells, bool more_follows) : cells_(cells), text_(cells.text), more_follows_(more_follows) {}

    struct Record {
        std::size_t stored = 0;  // cells appended to the spans; 0 for an empty line
        bool ended_by_line_break = false;
        bool unfinished = false;  // ran to the end of the text before more of it was read
    };

    bool at_end() const { return pos_ >= text_.size(); }
    // Where the next record starts.
    qsizetype position() const { return pos_; }

    // Reads the next record, storing at most `keep` of its cells.
    Record next(std::size_t keep);

private:
    // Whether the text ends at `pos` although more of it follows.
    bool cut_at(qsizetype pos) const { return more_follows_ && pos >= text_.size(); }
    Record read_record(std::size_t keep);
    void skip_line_break();
    CsvCells::Span read_cell();

    CsvCells& cells_;
    QStringView text_;
    bool more_follows_;
    bool cut_ = false;  // the record being read ran into cut_at
    qsizetype pos_ = 0;
};

}  // namespace morvu_uploader_gui::core::use_cases::detail
