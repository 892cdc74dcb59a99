#pragma once
// Small file helpers for the Foundation's tests, and a way to run the probe program.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace foundation_test {

inline void write_file(const std::filesystem::path& path, const QByteArray& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
}

inline QByteArray read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray::fromStdString(bytes);
}

struct ProbeRun {
    int exit_code = -1;
    QString out;
    QString err;
};

// Runs `program` from `working_dir`; a run that does not end within 30 s is killed.
inline ProbeRun run_program(const std::filesystem::path& program, const QStringList& args,
                            const std::filesystem::path& working_dir) {
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(working_dir.string()));
    process.start(QString::fromStdString(program.string()), args);
    ProbeRun run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("probe did not finish");
        return run;
    }
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// The value of "key=value" in the probe's output.
inline QString probe_value(const QString& out, const QString& key) {
    for (const QString& line : out.split(u'\n')) {
        if (line.startsWith(key + u'=')) return line.sliced(key.size() + 1);
    }
    return QStringLiteral("<missing ") + key + u'>';
}

// An application tree <root>/app with a copy of the probe in <root>/app/bin.
struct AppTree {
    explicit AppTree(const std::filesystem::path& root)
        : app_dir(root / "app"), bin_dir(app_dir / "bin"), probe(bin_dir / "foundation_probe") {
        std::filesystem::create_directories(bin_dir);
        std::filesystem::copy_file(MORVU_PROBE_PATH, probe);
    }
    std::filesystem::path app_dir;
    std::filesystem::path bin_dir;
    std::filesystem::path probe;
};

}  // namespace foundation_test
