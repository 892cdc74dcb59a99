// Reading a whole file with a bound on its size: a larger file fails before it is read.
#include "platform/files.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <system_error>

namespace fs = std::filesystem;
using platform::read_regular_file;
using test_support::TempDir;

TEST(ReadRegularFile, RefusesAFileAboveItsBound) {
    TempDir dir;
    const fs::path file = dir.write("ten.txt", "0123456789");
    EXPECT_EQ(read_regular_file(file, 10), "0123456789");
    EXPECT_EQ(read_regular_file(file), "0123456789");
    try {
        read_regular_file(file, 9);
        FAIL() << "read";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::file_too_large)) << error.what();
        EXPECT_EQ(error.path1(), file);
    }
    // A sparse file far above the bound is refused without its bytes being read.
    const fs::path large = dir.write("large.bin", "");
    fs::resize_file(large, std::uintmax_t{1} << 36);
    EXPECT_THROW(read_regular_file(large, 1 << 20), fs::filesystem_error);
}
