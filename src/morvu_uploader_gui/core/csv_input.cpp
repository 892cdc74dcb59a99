// Reading the input CSV and judging its rows.

#include "morvu_uploader_gui/paths.h"
#include "morvu_uploader_gui/core/csv_input.h"
#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/text_rules.h"
#include "platform/files.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace fs = std::filesystem;
using morvu_uploader_gui::errors::ValidationError;
namespace text = morvu_uploader_gui::text_rules;

namespace morvu_uploader_gui::core::use_cases {

const QStringList REQUIRED_COLUMNS{
    QStringLiteral("filename"), QStringLiteral("title"),     QStringLiteral("tags"),
    QStringLiteral("comment"),  QStringLiteral("min_size"),  QStringLiteral("exclusive"),
    QStringLiteral("subscription"), QStringLiteral("ai_generated"),
};

const QStringList REQUIRED_VALUE_COLUMNS{
    QStringLiteral("filename"), QStringLiteral("title"),        QStringLiteral("tags"),
    QStringLiteral("min_size"), QStringLiteral("exclusive"),    QStringLiteral("subscription"),
    QStringLiteral("ai_generated"),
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

    QStringList names;        // each name once, in the order of first occurrence
    qsizetype cell_count = 0; // cells of the header record

private:
    // Parallel to `names`. A usual header has a handful of names, which a scan finds faster
    // than a hash; a very wide one is hashed.
    std::vector<qsizetype> cells_;
    QHash<QString, qsizetype> wide_;
};

// The cells of one file, shared by all its rows: the decoded text, the cells that are not a
// single slice of it (doubled quotes, text after a closing quote), and where each cell lies.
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

    CsvHeader header;
    QString text;
    QString joined;
    std::vector<Span> spans;  // every row's cells, row after row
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
}

qsizetype CsvHeader::cell_of(const QString& name) const {
    if (names.size() > kScannedNames) return wide_.value(name, -1);
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& candidate = names[i];
        if (candidate.size() == name.size() &&
            std::equal(candidate.cbegin(), candidate.cend(), name.cbegin())) {
            return cells_[static_cast<std::size_t>(i)];
        }
    }
    return -1;
}

}  // namespace detail

using detail::CsvCells;
using detail::CsvHeader;

CsvRow::CsvRow(const QList<std::pair<QString, QString>>& cells) {
    auto made = std::make_shared<CsvCells>();
    QStringList names;
    for (const auto& [name, cell] : cells) {
        names.append(name);
        made->spans.push_back({made->text.size(), cell.size()});
        made->text += cell;
    }
    made->header = CsvHeader(names);
    count_ = made->spans.size();
    cells_ = std::move(made);
}

QStringList CsvRow::columns() const { return cells_ ? cells_->header.names : QStringList{}; }

bool CsvRow::contains(const QString& column) const { return cells_ && cells_->header.cell_of(column) >= 0; }

QStringView CsvRow::value(const QString& column) const {
    if (!cells_) return {};
    const qsizetype found = cells_->header.cell_of(column);
    if (found < 0 || static_cast<std::size_t>(found) >= count_) return {};
    return cells_->cell(cells_->spans[first_ + static_cast<std::size_t>(found)]);
}

bool operator==(const CsvRow& a, const CsvRow& b) {
    const QStringList names = a.columns();
    if (names != b.columns()) return false;
    return std::all_of(names.begin(), names.end(),
                       [&](const QString& name) { return a.value(name) == b.value(name); });
}

namespace {

// ---------------------------------------------------------------------------------------------
// Strict decoding of the whole file. On a failure `text` holds what came before the bad byte.

struct Decoded {
    QString text;
    std::optional<QString> failure;
};

QString byte_failure(const char* codec, unsigned char byte, std::size_t offset, const char* reason) {
    return QStringLiteral("%1 codec can't decode byte 0x%2 at offset %3: %4")
        .arg(QLatin1StringView(codec))
        .arg(byte, 2, 16, QChar(u'0'))
        .arg(offset)
        .arg(QLatin1StringView(reason));
}

Decoded decode_utf8(std::string_view bytes) {
    Decoded out;
    out.text.resize(static_cast<qsizetype>(bytes.size()));
    char16_t* dst = reinterpret_cast<char16_t*>(out.text.data());
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    qsizetype k = 0;
    while (i < n) {
        // Eight ASCII bytes at a time while there are.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, src + i, 8);
            if (word & 0x8080808080808080ULL) break;
            for (int j = 0; j < 8; ++j) dst[k + j] = src[i + j];
            i += 8;
            k += 8;
        }
        if (i >= n) break;
        const unsigned char b = src[i];
        if (b < 0x80) {
            dst[k++] = b;
            ++i;
            continue;
        }
        // The common three-byte form (most of Japanese text) first, in straight-line code.
        if (b >= 0xe1 && b <= 0xef && b != 0xed && i + 2 < n && (src[i + 1] & 0xc0) == 0x80 &&
            (src[i + 2] & 0xc0) == 0x80) {
            dst[k++] = static_cast<char16_t>(((b & 0x0f) << 12) | ((src[i + 1] & 0x3f) << 6) | (src[i + 2] & 0x3f));
            i += 3;
            continue;
        }
        // Lengths and the allowed range of the second byte exclude overlong forms, surrogates
        // and code points above U+10FFFF, as strict UTF-8 requires.
        int extra;
        unsigned char low = 0x80, high = 0xbf;
        char32_t cp;
        if (b >= 0xc2 && b <= 0xdf) {
            extra = 1;
            cp = b & 0x1f;
        } else if (b >= 0xe0 && b <= 0xef) {
            extra = 2;
            cp = b & 0x0f;
            if (b == 0xe0) low = 0xa0;
            if (b == 0xed) high = 0x9f;
        } else if (b >= 0xf0 && b <= 0xf4) {
            extra = 3;
            cp = b & 0x07;
            if (b == 0xf0) low = 0x90;
            if (b == 0xf4) high = 0x8f;
        } else {
            out.failure = byte_failure("utf-8", b, i, "invalid start byte");
            break;
        }
        const char* reason = nullptr;
        for (int j = 1; j <= extra; ++j) {
            if (i + j >= n) {
                reason = "unexpected end of data";
                break;
            }
            const unsigned char c = src[i + j];
            if (c < (j == 1 ? low : 0x80) || c > (j == 1 ? high : 0xbf)) {
                reason = "invalid continuation byte";
                break;
            }
            cp = (cp << 6) | (c & 0x3f);
        }
        if (reason) {
            out.failure = byte_failure("utf-8", b, i, reason);
            break;
        }
        if (cp > 0xffff) {
            dst[k++] = QChar::highSurrogate(cp);
            dst[k++] = QChar::lowSurrogate(cp);
        } else {
            dst[k++] = static_cast<char16_t>(cp);
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    out.text.truncate(k);
    return out;
}

// Code page 932 maps five single bytes that the system's converter rejects.
std::optional<char16_t> cp932_single_byte_extra(unsigned char b) {
    switch (b) {
    case 0x80: return u'\u0080';
    case 0xa0: return u'\uf8f0';
    case 0xfd: return u'\uf8f1';
    case 0xfe: return u'\uf8f2';
    case 0xff: return u'\uf8f3';
    default: return std::nullopt;
    }
}

#ifdef _WIN32
Decoded decode_cp932(std::string_view bytes) {
    Decoded out;
    out.text.reserve(static_cast<qsizetype>(bytes.size()));
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char b = src[i];
        if (b < 0x80) {
            out.text += QChar(char16_t{b});
            ++i;
            continue;
        }
        if (const auto extra = cp932_single_byte_extra(b)) {
            out.text += QChar(*extra);
            ++i;
            continue;
        }
        const int length = IsDBCSLeadByteEx(932, b) ? 2 : 1;
        if (i + length > bytes.size()) {
            out.failure = byte_failure("cp932", b, i, "incomplete multibyte sequence");
            break;
        }
        wchar_t wide = 0;
        if (MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data() + i, length, &wide, 1) != 1) {
            out.failure = byte_failure("cp932", b, i, "illegal multibyte sequence");
            break;
        }
        out.text += QChar(static_cast<char16_t>(wide));
        i += static_cast<std::size_t>(length);
    }
    return out;
}
#else
Decoded decode_cp932(std::string_view bytes) {
    Decoded out;
    const iconv_t converter = iconv_open(Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? "UTF-16LE" : "UTF-16BE", "CP932");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        out.failure = QStringLiteral("cp932 codec is not available: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return out;
    }
    // Every character of code page 932 lies in the Basic Multilingual Plane and takes at least
    // one byte, so the text never needs more UTF-16 units than the file has bytes.
    out.text.resize(static_cast<qsizetype>(bytes.size()));
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    char* const base = reinterpret_cast<char*>(out.text.data());
    char* dst = base;
    std::size_t dst_left = bytes.size() * sizeof(char16_t);
    while (in_left > 0) {
        if (iconv(converter, &in, &in_left, &dst, &dst_left) != static_cast<std::size_t>(-1)) break;
        const int error = errno;
        const auto b = static_cast<unsigned char>(*in);
        const std::size_t offset = bytes.size() - in_left;
        if (error == EILSEQ) {
            if (const auto extra = cp932_single_byte_extra(b)) {
                std::memcpy(dst, &*extra, sizeof(char16_t));
                dst += sizeof(char16_t);
                dst_left -= sizeof(char16_t);
                ++in;
                --in_left;
                continue;
            }
            out.failure = byte_failure("cp932", b, offset, "illegal multibyte sequence");
        } else if (error == EINVAL) {
            out.failure = byte_failure("cp932", b, offset, "incomplete multibyte sequence");
        } else {
            out.failure = QStringLiteral("cp932 codec failed at offset %1: %2")
                              .arg(offset)
                              .arg(QString::fromLocal8Bit(std::strerror(error)));
        }
        break;
    }
    iconv_close(converter);
    out.text.truncate(static_cast<qsizetype>((dst - base) / static_cast<std::ptrdiff_t>(sizeof(char16_t))));
    return out;
}
#endif

// ---------------------------------------------------------------------------------------------
// Records

// Lenient RFC 4180 records over the decoded text of `cells`: a quoted cell runs to its closing
// quote ("" inside stands for "), text after the closing quote is appended to the cell, a quote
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
    Record next(std::size_t keep) {
        Record record;
        if (is_line_break(text_[pos_])) {
            record.ended_by_line_break = true;
            skip_line_break();
            return record;
        }
        for (;;) {
            const bool store = record.stored < keep;
            const CsvCells::Span span = read_cell();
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

private:
    static bool is_line_break(QChar ch) { return ch == u'\n' || ch == u'\r'; }
    // Most characters lie above the comma: one comparison for them.
    static bool is_structural(QChar ch) { return ch <= u',' && (ch == u',' || ch == u'\n' || ch == u'\r'); }

    void skip_line_break() {
        if (text_[pos_] == u'\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == u'\n') ++pos_;
        ++pos_;
    }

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

    CsvCells::Span read_cell() {
        Pieces pieces(cells_, text_);
        if (pos_ < text_.size() && text_[pos_] == u'"') {
            ++pos_;
            for (;;) {
                const qsizetype quote = text_.indexOf(u'"', pos_);
                if (quote < 0) {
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
        pieces.add(start, pos_);
        return pieces.span();
    }

    CsvCells& cells_;
    QStringView text_;
    qsizetype pos_ = 0;
};

ValidationError coded_error(const QString& message, const char* code) {
    return ValidationError(message, {.code = QString::fromLatin1(code)});
}

// One attempt over one decoding of the file; nullopt when the attempt has to be abandoned
// because the decoding failed.
std::optional<QList<CsvRow>> read_records(Decoded decoded) {
    auto cells = std::make_shared<CsvCells>();
    cells->text = std::move(decoded.text);
    RecordReader reader(*cells);
    if (reader.at_end()) {
        if (decoded.failure) return std::nullopt;
        throw coded_error(QStringLiteral("CSVヘッダがありません。"), "E2026");
    }
    const RecordReader::Record first = reader.next(SIZE_MAX);
    // A header that runs into the undecodable byte is itself undecodable.
    if (decoded.failure && !first.ended_by_line_break) return std::nullopt;
    if (first.stored == 0) throw coded_error(QStringLiteral("CSVヘッダがありません。"), "E2026");

    QStringList names;
    for (const CsvCells::Span& span : cells->spans) names.append(cells->cell(span).toString());
    cells->spans.clear();
    cells->joined.clear();
    const QSet<QString> present(names.begin(), names.end());
    QStringList missing;
    for (const QString& column : REQUIRED_COLUMNS) {
        if (!present.contains(column)) missing.append(column);
    }
    if (!missing.isEmpty()) {
        std::sort(missing.begin(), missing.end());
        throw coded_error(QStringLiteral("必須列不足: ") + missing.join(QStringLiteral(", ")), "E2027");
    }
    if (decoded.failure) return std::nullopt;

    cells->header = CsvHeader(names);
    const auto keep = static_cast<std::size_t>(cells->header.cell_count);
    // Both grow with the rows really read: line feeds say little about them (blank lines are
    // skipped, a quoted cell may hold millions).
    QList<CsvRow> rows;
    while (!reader.at_end()) {
        const std::size_t first_cell = cells->spans.size();
        const RecordReader::Record record = reader.next(keep);
        if (record.stored == 0) continue;
        rows.emplace_back(cells, first_cell, record.stored);
    }
    return rows;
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

QList<CsvRow> _read_csv_rows(const fs::path& csv_file) {
    QString last_failure;
    for (const auto decode : {decode_utf8, decode_cp932}) {
        // Each attempt starts afresh from the file itself.
        Decoded decoded = decode(platform::read_regular_file(csv_file));
        const std::optional<QString> failure = decoded.failure;
        if (auto rows = read_records(std::move(decoded))) return *std::move(rows);
        last_failure = *failure;
    }
    throw ValidationError(QStringLiteral("CSVの文字コードを判定できません（UTF-8/Shift-JIS を確認してください）。"),
                          {.detail = last_failure, .code = QStringLiteral("E2028")});
}

void _validate_row(const CsvRow& row, qsizetype row_index, const fs::path& images_dir) {
    // Each cell looked up once, in the order of REQUIRED_COLUMNS.
    enum { kFilename, kTitle, kTags, kComment, kMinSize, kExclusive, kSubscription, kAiGenerated, kColumns };
    std::array<QStringView, kColumns> cell;
    for (int i = 0; i < kColumns; ++i) cell[i] = row.value(REQUIRED_COLUMNS[i]);

    for (int i = 0; i < kColumns; ++i) {
        if (i != kComment && text::is_blank(cell[i])) {
            throw coded_error(QStringLiteral("必須列が空です: row=") + row_number(row_index) + QStringLiteral(" col=") +
                                  REQUIRED_COLUMNS[i],
                              "E2010");
        }
    }
    const auto image_path = paths::join_native(images_dir, text::trimmed_view(cell[kFilename]));
    if (!paths::exists_native(image_path)) {
        throw coded_error(QStringLiteral("画像ファイルが見つかりません: row=") + row_number(row_index) + QStringLiteral(" file=") +
                              path_text(image_path),
                          "E2011");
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
        if (!is_toggle(cell[i])) throw coded_error(REQUIRED_COLUMNS[i] + QStringLiteral("不正: row=") + row_number(row_index), "E2017");
    }
}

QString _normalize_min_size(QStringView value) { return MIN_SIZE_MAP.at(text::upper(text::trimmed_view(value))); }

bool _normalize_toggle(QStringView value) { return text::upper(text::trimmed_view(value)) == u"ON"; }

}  // namespace morvu_uploader_gui::core::use_cases
