// The executable's own path on Windows (GetModuleFileNameW), as a copy of a small probe
// program reports it from awkward folders and names.
#include "windows/child_process.h"
#include "windows/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace windows_test;

namespace {

class ExecutablePath : public ::testing::Test {
protected:
    // A copy of the probe at `file`, its folders made.
    fs::path place_probe(const fs::path& file) {
        fs::create_directories(file.parent_path());
        fs::copy_file(helper_path(L"executable_path_probe"), file);
        return file;
    }
    // What the probe started through `file` reports (without the line end).
    std::string reported(const fs::path& file) {
        const ChildResult result = run_child(file);
        EXPECT_EQ(result.exit_code, 0u) << result.output;
        std::string line = result.output;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return line;
    }

    ScratchFolder scratch_;
};

TEST_F(ExecutablePath, FolderWithSpacesAndJapaneseCharacters) {
    const fs::path probe = place_probe(scratch_.path() / L"My Programs 日本語" / L"アップローダー 1" / L"probe 画像.exe");
    EXPECT_EQ(reported(probe), utf8(probe));
}

// A second name of the file is a path of its own: the program's folder is the one it was
// started from.
TEST_F(ExecutablePath, HardLinkReportsTheNameItWasStartedBy) {
    const fs::path probe = place_probe(scratch_.path() / L"original 元" / L"probe.exe");
    const fs::path link = scratch_.path() / L"second name 二" / L"link 名.exe";
    fs::create_directories(link.parent_path());
    ASSERT_TRUE(CreateHardLinkW(link.c_str(), probe.c_str(), nullptr)) << GetLastError();
    EXPECT_EQ(reported(link), utf8(link));
    EXPECT_EQ(reported(probe), utf8(probe));
}

// Started by its short (8.3) name, the program still knows its long one.
TEST_F(ExecutablePath, ShortNameGivesTheLongPath) {
    const fs::path probe = place_probe(scratch_.path() / L"Long Folder Name 長い" / L"long program name.exe");
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetShortPathNameW(probe.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    ASSERT_GT(length, 0u) << GetLastError();
    const fs::path short_name(std::wstring(buffer.data(), length));
    if (short_name == probe) GTEST_SKIP() << "this file system gives no short names";
    EXPECT_EQ(reported(short_name), utf8(probe)) << utf8(short_name);
}

}  // namespace
