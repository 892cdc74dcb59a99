// The root-folder rule on Windows' path forms: a network share is a root like a drive's root,
// so a program lying directly in a share has no application folder above it, and one in a
// folder of the share has the share as its application folder.
#include "platform/root_folder.h"
#include "windows/child_process.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(RootFolder, DrivesSharesAndTheirLongForms) {
    const struct {
        const wchar_t* folder;
        bool root;
    } cases[] = {
        {L"C:\\", true},
        {L"C:", true},
        {L"c:/", true},
        {L"C:\\bin", false},
        {L"C:\\Program Files\\MORVU", false},
        {L"\\\\server\\share", true},
        {L"\\\\server\\share\\", true},
        {L"//server/share", true},
        {L"\\\\server", true},
        {L"\\\\server\\share\\bin", false},
        {L"\\\\server\\share\\apps\\bin", false},
        {L"\\\\サーバー\\共有 フォルダー", true},
        {L"\\\\サーバー\\共有 フォルダー\\bin", false},
        {L"\\\\?\\C:\\", true},
        {L"\\\\?\\C:\\bin", false},
        {L"\\\\?\\UNC\\server\\share", true},
        {L"\\\\?\\UNC\\server\\share\\bin", false},
        {L"\\\\?\\Volume{26a21bda-a627-11d7-9931-806e6f6e6963}\\", true},
        {L"\\\\.\\C:\\", true},
        {L"\\", true},
        {L"\\bin", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(windows_test::utf8(c.folder));
        EXPECT_EQ(platform::is_root_folder(c.folder), c.root);
    }
}

// What the application folder then is: the folder above the executable's, which for a folder
// of a share is the share itself.
TEST(RootFolder, FolderAboveAFolderOfAShareIsTheShare) {
    const fs::path executable = L"\\\\server\\share\\bin\\morvu_uploader.exe";
    const fs::path folder = executable.parent_path();
    ASSERT_FALSE(platform::is_root_folder(folder));
    EXPECT_EQ(folder.parent_path(), fs::path(L"\\\\server\\share"));
    EXPECT_TRUE(platform::is_root_folder(folder.parent_path()));
    EXPECT_TRUE(platform::is_root_folder(fs::path(L"\\\\server\\share\\morvu_uploader.exe").parent_path()));
}

}  // namespace
