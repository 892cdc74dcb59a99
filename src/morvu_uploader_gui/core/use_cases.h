#pragma once
// The upload engine's operations: reading and checking the input CSV, the row-settings line,
// the result CSV, the login-state path, the pre-run check, the browser runtime and the
// login-state creation.

#include "morvu_uploader_gui/core/console_window.h"
#include "morvu_uploader_gui/core/uploader.h"
#include "playwright/playwright.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace morvu_uploader_gui::core::use_cases {

// One text line per call.
using LogSink = std::function<void(const QString&)>;

// ---------------------------------------------------------------------------------------------
// Input CSV

// The eight columns every input CSV must name, in this order.
extern const QStringList REQUIRED_COLUMNS;
// REQUIRED_COLUMNS without "comment": the columns whose cell must not be empty.
extern const QStringList REQUIRED_VALUE_COLUMNS;
// Size letters of the CSV to the option values of the upload form's size selection.
extern const std::map<QString, QString> MIN_SIZE_MAP;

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

// One data row: column name -> cell text exactly as read (not trimmed). A column the record
// has no cell for reads as the empty text.
class CsvRow {
public:
    CsvRow() = default;
    // A row made by hand from (column, cell) pairs; a later pair of the same name counts.
    explicit CsvRow(const QList<std::pair<QString, QString>>& cells);
    // The row whose `count` cells start at `first` among the spans of `cells`.
    CsvRow(std::shared_ptr<const CsvCells> cells, std::size_t first, std::size_t count)
        : cells_(std::move(cells)), first_(first), count_(count) {}

    // Column names in header order, each once.
    QStringList columns() const;
    bool contains(const QString& column) const;
    // The cell of `column`; empty when the row lacks the column. Valid while the row lives.
    QStringView value(const QString& column) const;

    friend bool operator==(const CsvRow& a, const CsvRow& b);

private:
    std::shared_ptr<const CsvCells> cells_;
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

// Reads the whole file: UTF-8, or failing that code page 932. Throws ValidationError E2026 (no
// header), E2027 (required columns missing) or E2028 (neither encoding decodes the file);
// failures to open or read the file leave as std::filesystem::filesystem_error.
QList<CsvRow> _read_csv_rows(const std::filesystem::path& csv_file);

// Throws a ValidationError E2010..E2017 for the first rule the row breaks. `row_index` is the
// row number shown in messages (2 for the first data row).
void _validate_row(const CsvRow& row, qsizetype row_index, const std::filesystem::path& images_dir);

// "0".."3" for the upper-cased, trimmed size letter; std::out_of_range for any other text.
QString _normalize_min_size(QStringView value);

// Whether the upper-cased, trimmed text is "ON".
bool _normalize_toggle(QStringView value);

// ---------------------------------------------------------------------------------------------
// Row-settings line

struct RowSettingsLogArgs {
    qsizetype row_no;
    uploader::UploadRow row_data;
    QString min_size_csv;
    QString exclusive_csv;
    QString subscription_csv;
    QString ai_generated_csv;
    bool dry_run;
};

// The line that tells what a row is about to post.
QString _format_row_settings_log(const RowSettingsLogArgs& args);

struct CompactTextOptions {
    qsizetype limit = 80;
};

// The text folded to one trimmed line of at most `limit` code points ("..." added when cut).
QString _compact_text(QStringView value, CompactTextOptions options = {});

// ---------------------------------------------------------------------------------------------
// Result CSV

// One line of result.csv.
struct ResultRecord {
    qint64 index;       // 1-based position among the job's data rows
    QString filename;
    QString status;     // "ok", "dry_run", "error" or "aborted"
    QString message;
    QString timestamp;  // see _result_timestamp
};

// result.csv open for appending; bytes are written as given. Closed on destruction.
class ResultFile {
public:
    ResultFile(std::FILE* file, std::filesystem::path path);
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;
    ~ResultFile();

    // These throw std::filesystem::filesystem_error on failure.
    void write(QByteArrayView bytes);
    void flush();
    // Flushes and closes; later calls do nothing.
    void close();

    bool is_open() const { return file_ != nullptr; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::FILE* file_;
    std::filesystem::path path_;
};

// Writes ResultRecords to the file it is bound to: every field quoted, CR LF line ends.
class ResultRecordWriter {
public:
    explicit ResultRecordWriter(ResultFile& file) : file_(&file) {}
    void write(const ResultRecord& record) const;

private:
    ResultFile* file_;
};

struct ResultOutput {
    std::unique_ptr<ResultFile> file;
    ResultRecordWriter writer;
};

// Opens result.csv for appending (its folder created as needed) and writes the header line
// when nothing was there or the file was empty. Failures leave as filesystem_error.
ResultOutput _open_result_writer(const std::filesystem::path& result_path);

// The timestamp column's form of a local time: "YYYY-MM-DDTHH:MM:SS".
QString _result_timestamp(const QDateTime& local_time);

// ---------------------------------------------------------------------------------------------
// Login state

// How strict _resolve_state_file_path is and which message and code each failure raises.
// The two "missing" messages hold the placeholder "{path}".
struct StateMessageSet {
    bool allow_missing_dir;
    QString blank_message;
    QString blank_code;
    QString invalid_dir_message;
    QString invalid_dir_code;
    QString missing_dir_message;
    QString missing_dir_code;
    QString missing_state_message;
    QString missing_state_code;
};

extern const StateMessageSet CREATE_STATE_MESSAGES;
extern const StateMessageSet CSV_CHECK_MESSAGES;
extern const StateMessageSet CSV_JOB_MESSAGES;

// The absolute path of state.json in the login-state folder that `state_path` names (the
// folder itself, or a ".json" file inside it). Throws ValidationError with a message and
// code of `messages`.
std::filesystem::path _resolve_state_file_path(QStringView state_path, const StateMessageSet& messages);

// ---------------------------------------------------------------------------------------------
// Pre-run check

struct CsvCheckArgs {
    QString csv_path;
    QString images_dir;
    QString state_path;
    QString runtime_dir;
    int sleep_value;
};

// Every problem of the inputs and of the CSV's rows, as message texts in the order found;
// empty when the upload may start. Never throws for what it finds.
QStringList collect_csv_check_errors(const CsvCheckArgs& args);

// ---------------------------------------------------------------------------------------------
// Browser runtime

// Creates `ms-playwright` in the runtime folder and points PLAYWRIGHT_BROWSERS_PATH at it;
// returns the browser folder's absolute path. Callers test `runtime_dir` for blankness first.
QString _set_playwright_runtime(const QString& runtime_dir);

// True once the browser folder holds a folder named "chromium-*" (letter case ignored).
bool _is_chromium_installed(const std::filesystem::path& browser_path);

// Installs Chromium into the runtime folder unless a build is there; true when it installed
// one now. Raises E2001 (blank runtime folder) and E2005 (installer failed).
bool install_browser(const QString& runtime_dir, const LogSink& log);

namespace detail {
// The installer to run: a program and its arguments before "install" "chromium".
struct InstallerCommand {
    std::filesystem::path program;
    QStringList leading_arguments;
};
// The pinned driver's own installer beside the executable.
InstallerCommand playwright_installer();
// install_browser with the installer given, so tests can stand in for the driver.
bool install_browser_using(const QString& runtime_dir, const LogSink& log, const InstallerCommand& installer);
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Login state creation

// The marketplace's login page (its host is the marketplace setting).
QString LOGIN_URL();

// How long the login page waits for the user to log in by hand.
inline constexpr double LOGIN_WAIT_TIMEOUT_MS = 300000;

// One library client: start() on the returned scope opens it, leaving the scope closes it.
playwright::SyncPlaywright sync_playwright();

// The assertions on a locator.
playwright::LocatorAssertions expect(const playwright::Locator& locator_or_value);

struct CreateStateArgs {
    QString state_path;
    QString runtime_dir;
    LogSink log;
};

// Opens a visible browser on the login page, waits up to five minutes for the user to log
// in, and saves the browser's cookies and storage as state.json in the login-state folder.
// Raises E2002, E2003, E2006 (inputs) and E2004 (the login steps failed).
void create_state(const CreateStateArgs& args);

}  // namespace morvu_uploader_gui::core::use_cases
