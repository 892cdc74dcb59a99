#pragma once
// What an upload test stands on: the fake marketplace (the program pointed at it), a browser
// runtime backed by Debian's Chromium, a login-state folder with a logged-in state.json, an
// image folder, the application log in a file at DEBUG, and a temporary folder of the
// browser's own (so that this test's Chromium can be told from other tests' ones).

#include "morvu_uploader_gui/core/csv_job.h"
#include "morvu_uploader_gui/core/sleeper.h"
#include "morvu_uploader_gui/logging_utils.h"
#include "morvu_uploader_gui/path_text.h"
#include "support/browser_runtime.h"
#include "support/fake_marketplace.h"
#include "support/processes.h"
#include "support/test_files.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

namespace test_support {

namespace fs = std::filesystem;
using morvu_uploader_gui::core::use_cases::ProgressPayload;
using morvu_uploader_gui::core::use_cases::RunCsvJobArgs;

// A 1x1 PNG; `salt` after its end makes files of the same picture differ in bytes.
inline QByteArray png_bytes(const QByteArray& salt) {
    return QByteArray::fromBase64(
               "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==") +
           salt;
}

inline QString sha256_hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// One line of a CSV file from its cells; a cell with a comma, a quote or a line break is quoted.
inline QByteArray csv_line(const QStringList& cells) {
    QStringList written;
    for (const QString& cell : cells) {
        const bool quote = cell.contains(u',') || cell.contains(u'"') || cell.contains(u'\n') || cell.contains(u'\r');
        written << (quote ? u'"' + QString(cell).replace(u'"', QStringLiteral("\"\"")) + u'"' : cell);
    }
    return written.join(u',').toUtf8() + "\r\n";
}

// Rows for these images with a title, one tag, no comment, size S and every switch off.
inline QList<QStringList> plain_rows(const QStringList& filenames) {
    QList<QStringList> rows;
    for (const QString& name : filenames)
        rows << QStringList{name,
                            QStringLiteral("T"),
                            QStringLiteral("t"),
                            QString(),
                            QStringLiteral("S"),
                            QStringLiteral("OFF"),
                            QStringLiteral("OFF"),
                            QStringLiteral("OFF")};
    return rows;
}

// The application log's records of one level ("ERROR", ...).
inline QStringList records_at(const QStringList& records, const QString& level) {
    QStringList found;
    for (const QString& record : records)
        if (record.startsWith(level + u'|')) found << record;
    return found;
}

class UploadWorld {
public:
    explicit UploadWorld(const QStringList& market_flags = {})
        : market(market_flags),
          marketplace_env_("MORVU_MARKETPLACE_URL", market.base_url().toUtf8()),
          tmp_env_("TMPDIR", QByteArray::fromStdString((dir_.path() / "tmp").string())) {
        fs::create_directories(dir_.path() / "tmp");
        use_browsers_path(make_browser_runtime(runtime_dir()));
        fs::create_directories(state_dir());
        fs::create_directories(images_dir());
        market.write_storage_state(state_dir() / "state.json");
        configure_log();
    }
    ~UploadWorld() { morvu_uploader_gui::logging_utils::configure_logging(dir_.path() / "no-log-config.ini"); }
    UploadWorld(const UploadWorld&) = delete;
    UploadWorld& operator=(const UploadWorld&) = delete;

    fs::path root() const { return dir_.path(); }
    fs::path runtime_dir() const { return dir_.path() / "runtime"; }
    fs::path state_dir() const { return dir_.path() / "state"; }
    fs::path images_dir() const { return dir_.path() / "images"; }
    fs::path csv_path() const { return dir_.path() / "in.csv"; }
    fs::path result_path() const { return state_dir() / "result.csv"; }
    fs::path dump_dir() const { return state_dir() / "log"; }
    // The browser's temporary folder: every Chromium of this test names it in its command line.
    std::string browser_tmp() const { return (dir_.path() / "tmp").string(); }

    // Writes an image into the image folder; returns its bytes.
    QByteArray add_image(const QString& name) {
        const QByteArray bytes = png_bytes(name.toUtf8());
        write_file(images_dir() / morvu_uploader_gui::text_path(name), bytes);
        return bytes;
    }

    void write_csv(const QList<QStringList>& rows) const {
        QByteArray text = kCsvHeader;
        for (const QStringList& row : rows) text += csv_line(row);
        write_file(csv_path(), text);
    }

    // The records of the application log since the start, as "LEVEL|message".
    QStringList log_records() const { return QString::fromUtf8(read_bytes(log_file())).split(u'\n', Qt::SkipEmptyParts); }

    // The failure dumps' files: screenshots/ and html/ below the dump folder, by name.
    QStringList dump_files(const char* kind) const {
        QStringList names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dump_dir() / kind, ec)) names << text_of(entry.path().filename());
        names.sort();
        return names;
    }

    // A job over the world's files, its sinks recording into this world.
    RunCsvJobArgs job_args() {
        return RunCsvJobArgs{
            .csv_path = text_of(csv_path()),
            .images_dir = text_of(images_dir()),
            .state_path = text_of(state_dir()),
            .runtime_dir = text_of(runtime_dir()),
            .sleep_value = 3,
            .headless = true,
            .dry_run = false,
            .log = [this](const QString& line) { lines.append(line); },
            .is_force_stop = {},
            .progress_callback = [this](const ProgressPayload& payload) { payloads.append(payload); },
        };
    }

    // No driver of ours and no Chromium of this test is left.
    void expect_no_browser_processes() const {
        EXPECT_TRUE(child_processes_with_command_line("run-driver").empty());
        siginfo_t exited{};
        EXPECT_FALSE(::waitid(P_ALL, 0, &exited, WEXITED | WNOHANG | WNOWAIT) == 0 && exited.si_pid != 0)
            << "an ended child process was not reaped: " << exited.si_pid;
        EXPECT_TRUE(wait_until_no_process(browser_tmp(), std::chrono::seconds(60)))
            << "a Chromium of this test is still running";
    }

    // What the marketplace received, in order.
    QJsonArray uploads() const { return market.records().value(QLatin1String("uploads")).toArray(); }
    QJsonArray registrations() const { return market.records().value(QLatin1String("registrations")).toArray(); }

    FakeMarketplace market;
    QStringList lines;
    QList<ProgressPayload> payloads;

private:
    fs::path log_file() const { return dir_.path() / "app.log"; }
    void configure_log() const {
        const QByteArray ini = "[logger]\nlevel = DEBUG\nhandlers = out\n\n[handler_out]\ntype = file\npath = " +
                               QByteArray::fromStdString(log_file().string()) + "\nformat = %(levelname)s|%(message)s\n";
        write_file(dir_.path() / "logging.ini", ini);
        morvu_uploader_gui::logging_utils::configure_logging(dir_.path() / "logging.ini");
    }

    TempDir dir_;
    ScopedEnv marketplace_env_;
    ScopedEnv tmp_env_;
};

// Replaces the engine's sleeping for one test: no time passes, every requested duration is
// kept, and an optional hook runs at each.
class RecordedSleeps {
public:
    RecordedSleeps()
        : scope_([this](double seconds) {
              std::lock_guard lock(mutex_);
              sleeps_.push_back(seconds);
          }) {}
    std::vector<double> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        sleeps_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<double> sleeps_;
    morvu_uploader_gui::core::sleeper::ScopedSleepFunction scope_;
};

// A stop predicate that answers true from its k-th question on (k counts from 1), and
// counts the questions.
struct StopAt {
    explicit StopAt(int k) : k(k) {}
    bool operator()() { return ++asked >= k; }
    int k;
    int asked = 0;
};

}  // namespace test_support
