// The program as a user starts it on Windows: copied with what it needs at run time into a
// folder whose path has spaces and Japanese characters, started from another working folder,
// its window found and closed, its status and its application folders checked. Also the
// resources built into the executable (manifest, version) and the report of a failed start.
#include "windows/scratch_folder.h"
#include "windows/windowed_program.h"

#include "windows/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace windows_test;

namespace {

constexpr const wchar_t* kWindowTitle = L"MORVU Uploader";
constexpr const wchar_t* kStartFailureTitle = L"MORVU Uploader - 起動エラー";

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The build's program folder: tests/bin's sibling bin/ of the same build.
fs::path built_program_folder() { return own_folder().parent_path().parent_path() / L"bin"; }

// <app>/bin: a copy of the built program with its form, log setup and run-time DLLs; the driver
// (large, and not started here) stays behind.
fs::path copy_program(const fs::path& app) {
    const fs::path bin = app / L"bin";
    fs::create_directories(bin);
    for (const fs::directory_entry& entry : fs::directory_iterator(built_program_folder())) {
        if (entry.path().filename() == L"playwright") continue;
        fs::copy(entry.path(), bin / entry.path().filename(), fs::copy_options::recursive);
    }
    return bin / L"morvu_uploader.exe";
}

// Starts <app>/bin/morvu_uploader.exe from `working_folder` and expects its window, the
// application folders beside bin/ with the start records, and status 0 once it is closed.
void expect_start_and_close(const fs::path& app, const fs::path& working_folder) {
    const fs::path log_file = app / L"log" / L"app.log";
    WindowedProgram program(app / L"bin" / L"morvu_uploader.exe", working_folder);
    const HWND window = program.wait_for_window(kWindowTitle, 180s);
    ASSERT_NE(window, nullptr) << "no window; the log says:\n" << read_text(log_file);
    EXPECT_TRUE(fs::is_directory(app / L"data"));
    const std::string log = read_text(log_file);
    EXPECT_NE(log.find(" INFO MORVU Uploader GUI を起動します。"), std::string::npos) << log;
    EXPECT_NE(log.find(" INFO メインウィンドウを初期化しました。"), std::string::npos) << log;
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.wait_for_exit(120s), std::optional<DWORD>(0));
    // Nothing lands in the working folder: every folder follows the executable.
    EXPECT_TRUE(fs::is_empty(working_folder));
}

class Program : public ::testing::Test {
protected:
    fs::path app() const { return scratch_.path() / L"MORVU アップローダー ł" / L"アプリ 1"; }
    fs::path working_folder() const {
        fs::create_directories(scratch_.path() / L"作業 folder");
        return scratch_.path() / L"作業 folder";
    }
    ScratchFolder scratch_;
};

TEST_F(Program, StartsFromAFolderWithSpacesAndJapaneseCharacters) {
    copy_program(app());
    expect_start_and_close(app(), working_folder());
}

// A start that fails has no console to tell: the report is shown in a box, after the
// application has gone, and the status is 1.
TEST_F(Program, FailedStartShowsItsReportInABox) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& bin);
        const char* expected;  // in the box's text
    };
    const Case cases[] = {
        {"broken form",
         [](const fs::path& bin) { std::ofstream(bin / L"morvu_uploader_gui" / L"gui" / L"main_window.ui") << "<ui"; },
         "E1001"},
        {"log setup with an unknown key",
         [](const fs::path& bin) {
             std::ofstream(bin / L"morvu_uploader_gui" / L"logging.ini") << "[logger]\nlevel = INFO\ncolour = red\n";
         },
         "colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path app_folder = scratch_.path() / (L"壊れた " + std::to_wstring(&c - cases));
        const fs::path program_file = copy_program(app_folder);
        c.spoil(app_folder / L"bin");

        WindowedProgram program(program_file, working_folder());
        const HWND box = program.wait_for_window(kStartFailureTitle, 180s);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(window_class(box), L"#32770");  // a message box, not a Qt window
        std::string text;
        for (const std::wstring& part : static_texts(box)) text += utf8(part);
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        // The window never came.
        EXPECT_EQ(program.wait_for_window(kWindowTitle, 0ms), nullptr);
        PostMessageW(box, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.wait_for_exit(120s), std::optional<DWORD>(1));
    }
}

// What the manifest tells Windows and the version shown in the file's properties, read from
// the built executable's resources.
TEST(ProgramResources, ManifestAndVersion) {
    const fs::path program = built_program_folder() / L"morvu_uploader.exe";
    const HMODULE image =
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(image, nullptr) << GetLastError();
    // The manifest of an executable is resource 1 of type RT_MANIFEST.
    const HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(found, nullptr) << "no manifest";
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(image, found)));
    const std::string manifest(bytes, SizeofResource(image, found));
    FreeLibrary(image);
    for (const char* part : {
             R"(level="asInvoker")",
             "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
             ">true</longPathAware>",
             ">UTF-8</activeCodePage>",
         }) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part << " not in\n" << manifest;
    }

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    std::ostringstream version;
    version << HIWORD(fixed->dwFileVersionMS) << '.' << LOWORD(fixed->dwFileVersionMS) << '.'
            << HIWORD(fixed->dwFileVersionLS);
    EXPECT_EQ(version.str(), MORVU_VERSION);
    wchar_t* product = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904b0\\ProductName", reinterpret_cast<void**>(&product),
                               &length));
    EXPECT_EQ(std::wstring(product), L"MORVU Uploader");
}

// The unzipped Windows package (package_test.sh unzips it and names its folder): it starts
// with nothing from outside it.
TEST(Package, StartsFromItsOwnFolder) {
    const wchar_t* folder = _wgetenv(L"MORVU_PACKAGE_APP_FOLDER");
    if (!folder) GTEST_SKIP() << "MORVU_PACKAGE_APP_FOLDER names no unzipped package";
    const fs::path app(folder);
    ASSERT_TRUE(fs::is_regular_file(app / L"bin" / L"morvu_uploader.exe"));
    ScratchFolder working;
    expect_start_and_close(app, working.path());
}

}  // namespace
