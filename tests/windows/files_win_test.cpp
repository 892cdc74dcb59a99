// Whole files on Windows semantics: replacing, reading and appending.
#include "platform/files.h"
#include "windows/scratch_folder.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace windows_test;

namespace {

TEST(ReplaceFileWin, WritesTheFile) {
    ScratchFolder scratch;
    platform::replace_file(scratch.path() / L"設定.json", "{}");
    EXPECT_EQ(platform::read_regular_file(scratch.path() / L"設定.json"), "{}");
}

}  // namespace
