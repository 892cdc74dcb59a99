// Appending to a file: only a regular file, and every append whole or not at all.
#include "platform/files.h"
#include "support/file_size_limit.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace test_support;
using platform::AppendedFile;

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
