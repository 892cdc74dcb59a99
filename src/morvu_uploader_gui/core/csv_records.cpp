// The records of a decoded input CSV.

#include "morvu_uploader_gui/core/csv_records.h"

#include <QChar>

namespace morvu_uploader_gui::core::use_cases::detail {

namespace {

bool is_line_break(QChar ch) { return ch == u'\n' || ch == u'\r'; }
// Most characters lie above the comma: one comparison for them.
bool is_structural(QChar ch) { return ch <= u',' && (ch == u',' || ch == u'\n' || ch == u'\r'); }

// A cell is usually one slice of the text; only when its pieces are apart (around a doubled
// quote, or before text after the closing quote) are they joined into a copy.
class Pieces {
public:
    Pieces(CsvCells& cells, QStringView text) : cells_(cells), text_(text) {}

    void add(qsizetype begin, qsizetype end) {
        if (begin == end) return;
        if (joined_ < 0) {
            if (size_ == 0) {
                begin_ = begin;
                size_ = end - begin;
                return;
            }
            if (begin == begin_ + size_) {
                size_ += end - begin;
                return;
            }
            joined_ = cells_.joined.size();
            cells_.joined.append(text_.sliced(begin_, size_));
        }
        cells_.joined.append(text_.sliced(begin, end - begin));
    }

    CsvCells::Span span() const {
        if (joined_ < 0) return {begin_, size_};
        return {~joined_, cells_.joined.size() - joined_};
    }

private:
    CsvCells& cells_;
    QStringView text_;
    qsizetype begin_ = 0;
    qsizetype size_ = 0;
    qsizetype joined_ = -1;
};

}  // namespace

RecordReader::Record RecordReader::next(std::size_t keep) {
    const qsizetype start = pos_;
    const std::size_t spans = cells_.spans.size();
    const qsizetype joined = cells_.joined.size();
    cut_ = false;
    Record record = read_record(keep);
    if (!cut_) return record;
    // Undone, to be read again whole.
    pos_ = start;
    cells_.spans.resize(spans);
    cells_.joined.truncate(joined);
    return {.unfinished = true};
}

RecordReader::Record RecordReader::read_record(std::size_t keep) {
    Record record;
    if (is_line_break(text_[pos_])) {
        record.ended_by_line_break = true;
        skip_line_break();
        return record;
    }
    for (;;) {
        const bool store = record.stored < keep;
        const CsvCells::Span span = read_cell();
        if (cut_) return record;
        if (store) {
            cells_.spans.push_back(span);
            ++record.stored;
        }
        if (pos_ >= text_.size()) return record;
        if (text_[pos_] == u',') {
            ++pos_;
            continue;
        }
        record.ended_by_line_break = true;
        skip_line_break();
        return record;
    }
}

void RecordReader::skip_line_break() {
    if (text_[pos_] == u'\r') {
        // A CR at the end may be the first half of a CR LF.
        if (cut_at(pos_ + 1)) {
            cut_ = true;
            return;
        }
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == u'\n') ++pos_;
    }
    ++pos_;
}

CsvCells::Span RecordReader::read_cell() {
    Pieces pieces(cells_, text_);
    if (pos_ < text_.size() && text_[pos_] == u'"') {
        ++pos_;
        for (;;) {
            const qsizetype quote = text_.indexOf(u'"', pos_);
            if (quote < 0) {
                cut_ = more_follows_;
                pieces.add(pos_, text_.size());
                pos_ = text_.size();
                return pieces.span();
            }
            pieces.add(pos_, quote);
            pos_ = quote + 1;
            if (pos_ < text_.size() && text_[pos_] == u'"') {
                pieces.add(quote, quote + 1);
                ++pos_;
                continue;
            }
            break;
        }
    }
    const qsizetype start = pos_;
    while (pos_ < text_.size() && !is_structural(text_[pos_])) ++pos_;
    cut_ = cut_at(pos_);
    pieces.add(start, pos_);
    return pieces.span();
}

}  // namespace morvu_uploader_gui::core::use_cases::detail
