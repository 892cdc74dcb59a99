// The path rules of the platform layer that hold everywhere: finding a program on PATH without
// the working folder, and the normal form of the system's long paths.
#include "platform/real_path.h"
#include "platform/search_path.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

class SearchPath : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        previous_ = fs::current_path();
        fs::current_path(root());
    }
    void TearDown() override { fs::current_path(previous_); }
    fs::path root() const { return fs::path(dir_.path().toStdString()); }
    fs::path program_in(const std::string& folder) const {
        fs::create_directories(root() / folder);
        std::ofstream(root() / folder / "node") << "#!/bin/sh\n";
        return root() / folder / "node";
    }

    QTemporaryDir dir_;
    fs::path previous_;
};

// Relative and empty entries name the working folder, which holds a planted "node" in every
// case here: only an absolute folder counts, and a folder named like the program is no program.
TEST_F(SearchPath, OnlyAbsoluteFoldersThatHoldTheFileCount) {
    program_in("bin");
    std::ofstream(root() / "node") << "planted";
    fs::create_directories(root() / "folder" / "node");
    const fs::path real = program_in("real bin");
    const std::string absolute = (root() / "real bin").native();
    const std::string folder = (root() / "folder").native();
    const struct {
        std::string search_path;
        std::optional<fs::path> found;
    } cases[] = {
        {"bin:" + absolute, real},
        {":." + std::string(":") + absolute, real},
        {"::" + folder + "::" + absolute + ":", real},
        {folder + ":" + absolute + "/", real},
        {"bin:.:" + folder, std::nullopt},
        {"", std::nullopt},
        {(root() / "missing").native(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::find_in_search_path("node", c.search_path), c.found) << c.search_path;
    }
}

TEST(LongPathPrefix, TheSystemsLongFormsGoBackToTheirNormalForms) {
    const struct {
        const wchar_t* final_path;
        const wchar_t* normal;
    } cases[] = {
        {L"\\\\?\\C:\\Users\\太郎\\data\\settings.json", L"C:\\Users\\太郎\\data\\settings.json"},
        {L"\\\\?\\c:\\", L"c:\\"},
        {L"\\\\?\\D:", L"D:"},
        {L"\\\\?\\UNC\\server\\share\\アプリ\\bin", L"\\\\server\\share\\アプリ\\bin"},
        {L"\\\\?\\unc\\server\\share", L"\\\\server\\share"},
        // Only a drive or a server has a normal form; a volume's own name stays as it is.
        {L"\\\\?\\Volume{26a21bda-a627-11d7-9931-806e6f6e6963}\\x",
         L"\\\\?\\Volume{26a21bda-a627-11d7-9931-806e6f6e6963}\\x"},
        {L"\\\\?\\UNCX\\server", L"\\\\?\\UNCX\\server"},
        {L"\\\\?\\1:\\x", L"\\\\?\\1:\\x"},
        {L"C:\\already\\normal", L"C:\\already\\normal"},
        {L"\\\\server\\share", L"\\\\server\\share"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::without_long_path_prefix(c.final_path), c.normal) << fs::path(c.final_path).string();
    }
}

}  // namespace
