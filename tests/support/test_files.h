#pragma once
// Helpers every suite may use: a temporary folder and raw files in it, scoped changes of the
// working folder and the environment, and running a program as a child process.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace test_support {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const QByteArray& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
}

inline QByteArray read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

inline QString text_of(const fs::path& path) { return QString::fromStdString(path.string()); }

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("morvu_test_" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(path_);
        path_ = fs::canonical(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& name) const { return path_ / name; }

    // Writes `bytes` exactly (binary) to `name`, creating folders as needed; returns the path.
    fs::path write(const fs::path& name, const QByteArray& bytes) const {
        const fs::path target = path_ / name;
        write_file(target, bytes);
        return target;
    }

private:
    fs::path path_;
};

// The eight required column names of an input CSV, as a header line.
inline const QByteArray kCsvHeader = "filename,title,tags,comment,min_size,exclusive,subscription,ai_generated\r\n";

// `piece` `count` times over.
inline QString repeat(QStringView piece, int count) {
    QString out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// Changes the working folder for the lifetime of the object.
class ScopedCwd {
public:
    explicit ScopedCwd(const fs::path& to) : before_(fs::current_path()) { fs::current_path(to); }
    ~ScopedCwd() { fs::current_path(before_); }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    fs::path before_;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), before_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_)
            qputenv(name_, before_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    QByteArray before_;
    bool had_;
};

struct ProgramRun {
    int exit_code = -1;  // -1 when the program crashed or did not finish
    QString out;
    QString err;
};

// Runs `program` from `working_dir`; a run that does not end within `deadline_ms` is killed.
inline ProgramRun run_program(const fs::path& program, const QStringList& args, const fs::path& working_dir,
                              int deadline_ms = 120000) {
    QProcess process;
    process.setWorkingDirectory(text_of(working_dir));
    process.start(text_of(program), args);
    ProgramRun run;
    if (!process.waitForFinished(deadline_ms)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("program did not finish");
        return run;
    }
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The value of "key=value" in a program's output.
inline QString output_value(const QString& out, const QString& key) {
    for (const QString& line : out.split(u'\n')) {
        if (line.startsWith(key + u'=')) return line.sliced(key.size() + 1);
    }
    return QStringLiteral("<missing ") + key + u'>';
}

}  // namespace test_support

// gtest prints QStrings readably.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& value, std::ostream* out) { *out << '"' << value.toStdString() << '"'; }
QT_END_NAMESPACE
