// Appending to a file: only a regular file, and every append whole or not at all, also with
// several writers on one file.
#include "platform/files.h"
#include "support/file_size_limit.h"
#include "support/released_children.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace test_support;
using platform::AppendedFile;

namespace {

// Line `n` of writer `writer`: unique, 20 to 110 bytes long, so that where a long line no
// longer fits a shorter one may.
std::string line_of(int writer, int n) {
    std::string line = "w" + std::to_string(writer) + "-" + std::to_string(n) + " ";
    line.append(static_cast<std::size_t>(10 + n * 37 % 90), static_cast<char>('a' + writer));
    return line + "\n";
}

struct Writer {
    int lines = 0;
    std::optional<rlim_t> size_limit;  // this writer's own file size limit
};

// One writer's job, run in a process of its own: appends its lines to `file` and notes in
// `report` the number of appends that failed, then every line whose append returned.
int write_lines(const fs::path& file, int writer, const Writer& how, const fs::path& report) {
    std::string reported;
    int failures = 0;
    {
        std::optional<FileSizeLimit> limit;
        if (how.size_limit) limit.emplace(*how.size_limit);
        AppendedFile out(file);
        for (int n = 0; n < how.lines; ++n) {
            const std::string line = line_of(writer, n);
            try {
                out.append(line);
                reported += line;
            } catch (const fs::filesystem_error&) {
                ++failures;
            }
        }
    }
    std::ofstream(report, std::ios::binary) << failures << "\n" << reported;
    return 0;
}

fs::path report_of(const fs::path& folder, std::size_t writer) { return folder / ("writer" + std::to_string(writer)); }

// Runs the writers side by side on `file`, each in a process of its own, released together;
// their reports go to `reports`. 0 when every writer ended normally.
int run_writers(const fs::path& file, const std::vector<Writer>& writers, const fs::path& reports) {
    ReleasedChildren children;
    for (std::size_t i = 0; i < writers.size(); ++i) {
        children.add([&, i] { return write_lines(file, static_cast<int>(i), writers[i], report_of(reports, i)); });
    }
    for (const int status : children.release_and_wait()) {
        if (status != 0) return 1;
    }
    return 0;
}

std::string printable(std::string text) {
    std::string out;
    for (const char c : text.substr(0, 60)) out += c == '\0' ? std::string("\\0") : c == '\n' ? "\\n" : std::string(1, c);
    return out + (text.size() > 60 ? "... (" + std::to_string(text.size()) + " bytes)" : "");
}

// Every line that a writer reported written is in `content` once and whole, and nothing else
// is: no fragment, no zeros, no line twice. The number of failed appends of each writer.
std::vector<int> expect_exactly_the_reported_lines(const std::string& content, const fs::path& reports, std::size_t writers,
                                                   const std::string& round) {
    std::map<std::string, int> expected;
    std::vector<int> failures(writers, -1);
    for (std::size_t i = 0; i < writers; ++i) {
        std::ifstream in(report_of(reports, i), std::ios::binary);
        in >> failures[i];
        in.ignore(1);
        for (std::string line; std::getline(in, line);) ++expected[line + "\n"];
    }
    std::size_t foreign = 0;
    std::string first_foreign;
    for (std::size_t at = 0; at < content.size();) {
        const std::size_t end = content.find('\n', at);
        const std::string line = content.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        at += line.size();
        const auto it = expected.find(line);
        if (end != std::string::npos && it != expected.end() && it->second > 0) {
            --it->second;
        } else if (foreign++ == 0) {
            first_foreign = line;
        }
    }
    std::size_t missing = 0;
    for (const auto& [line, left] : expected) missing += static_cast<std::size_t>(left);
    EXPECT_EQ(missing, 0u) << round << ": reported lines not in the file";
    EXPECT_EQ(foreign, 0u) << round << ": pieces of the file no writer reported, the first: " << printable(first_foreign);
    return failures;
}

// Gives this process a mount namespace of its own, its mounts private: as root directly, or
// else within a user namespace of its own, where the system lets an unprivileged user have one.
bool own_mount_namespace() {
    if (::unshare(CLONE_NEWNS) != 0) {
        const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // The same ids inside, so that the files written look as they would outside.
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace

TEST(AppendedFile, AnAppendThatFailsPartWayIsCutBack) {
    TempDir dir;
    const fs::path file = dir.write("out.txt", "old\n");
    AppendedFile out(file);
    out.append("line 1\n");
    try {
        // Three bytes fit, the rest fails as on a full disk.
        const FileSizeLimit full(fs::file_size(file) + 3);
        out.append("line 2 is longer\n");
        ADD_FAILURE() << "the append cannot fit";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_too_large) << error.what();
        EXPECT_EQ(error.path1(), file);
    }
    EXPECT_EQ(read_bytes(file), "old\nline 1\n");
    out.append("line 3\n");
    out.close();
    out.close();
    EXPECT_THROW(out.append("late\n"), fs::filesystem_error);
    EXPECT_EQ(read_bytes(file), "old\nline 1\nline 3\n");
}

TEST(AppendedFile, CreatesAMissingFileAndRefusesAnythingButARegularOne) {
    TempDir dir;
    {
        AppendedFile out(dir / "new.txt");
        out.append(std::string("a\0b", 3));
    }
    EXPECT_EQ(read_bytes(dir / "new.txt"), QByteArray("a\0b", 3));
    // A pipe with no reader would block the open for good.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directories(dir / "folder");
    for (const fs::path& path : {dir / "pipe", dir / "folder", fs::path("/dev/null")}) {
        try {
            AppendedFile out(path);
            ADD_FAILURE() << path << " was opened";
        } catch (const fs::filesystem_error& error) {
            EXPECT_EQ(error.code(), platform::not_a_regular_file()) << error.what();
        }
    }
}

// Two jobs append to one file on a small file system that fills up: writes fail part-way
// again and again, and each cut-back may take only its own bytes, never the other's lines and
// never leave zeros. Needs a mount namespace of its own for the file system.
TEST(AppendedFile, TwoWritersOnAFullDiskKeepEveryReportedLineWhole) {
    constexpr int kNoNamespace = 77;
    const std::vector<Writer> writers = {{.lines = 12000}, {.lines = 12000}};
    for (int round = 0; round < 8; ++round) {
        TempDir dir;
        const fs::path disk = dir / "disk";
        fs::create_directories(disk);
        ReleasedChildren owner;
        owner.add([&] {
            if (!own_mount_namespace() || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) return kNoNamespace;
            const int status = run_writers(disk / "out.txt", writers, dir.path());
            // The small file system goes with this process: its file is kept outside it.
            fs::copy_file(disk / "out.txt", dir / "out.txt");
            return status;
        });
        const int status = owner.release_and_wait().at(0);
        if (status == kNoNamespace) {
            GTEST_SKIP() << "no mount namespace here (needs root or user namespaces): the full-disk case is not run";
        }
        ASSERT_EQ(status, 0) << "round " << round;
        const std::vector<int> failures = expect_exactly_the_reported_lines(
            read_bytes(dir / "out.txt").toStdString(), dir.path(), writers.size(), "round " + std::to_string(round));
        EXPECT_GT(failures[0] + failures[1], 0) << "round " << round << ": the disk never filled";
    }
}

// One job under a 4 KB file size limit beside one without: every append of the first fails
// once the file has grown past the limit, part-way at the limit itself, while the other goes
// on appending.
TEST(AppendedFile, AWriterUnderAFileSizeLimitTakesNothingFromTheOneBesideIt) {
    const std::vector<Writer> writers = {{.lines = 20000, .size_limit = 4096}, {.lines = 20000}};
    for (int round = 0; round < 4; ++round) {
        TempDir dir;
        ASSERT_EQ(run_writers(dir / "out.txt", writers, dir.path()), 0) << "round " << round;
        const std::vector<int> failures = expect_exactly_the_reported_lines(
            read_bytes(dir / "out.txt").toStdString(), dir.path(), writers.size(), "round " + std::to_string(round));
        EXPECT_GT(failures[0], 0) << "round " << round << ": the limit was never met";
        EXPECT_EQ(failures[1], 0) << "round " << round;
    }
}
