#pragma once
// Small helpers shared by the engine suites: a temporary folder and raw files in it.

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace engine_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("morvu_engine_" + std::to_string(random()) + std::to_string(random()));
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
        fs::create_directories(target.parent_path());
        std::ofstream(target, std::ios::binary).write(bytes.constData(), bytes.size());
        return target;
    }

private:
    fs::path path_;
};

inline QByteArray read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

inline QString text_of(const fs::path& path) { return QString::fromStdString(path.string()); }

// The eight required column names, as a header line.
inline const QByteArray kCsvHeader = "filename,title,tags,comment,min_size,exclusive,subscription,ai_generated\r\n";

// `piece` `count` times over.
inline QString repeat(QStringView piece, int count) {
    QString out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

inline fs::path data_file(const char* name) { return fs::path(MORVU_ENGINE_TEST_DATA) / name; }

// Runs the body with the working folder changed, restoring it on every way out.
class ScopedCwd {
public:
    explicit ScopedCwd(const fs::path& to) : before_(fs::current_path()) { fs::current_path(to); }
    ~ScopedCwd() { fs::current_path(before_); }

private:
    fs::path before_;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : name_(name), before_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_) qputenv(name_, before_);
        else qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray before_;
    bool had_;
};

}  // namespace engine_test

// gtest prints QStrings readably.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& value, std::ostream* out) { *out << '"' << value.toStdString() << '"'; }
QT_END_NAMESPACE
