// Real paths and program look-ups on Windows: short names made long, links and junctions
// followed, and PATH searched without the working folder. Wine 8 makes no symbolic link or
// junction through Win32 (CreateSymbolicLinkW reports success and makes nothing, a junction is
// refused), so those run on Windows only; a link the Unix side made (MORVU_UNIX_LINKS) is one
// Wine shows, as a folder that is a reparse point.
#include "platform/files.h"
#include "platform/real_path.h"
#include "platform/search_path.h"
#include "windows/child_process.h"
#include "windows/scratch_folder.h"

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace windows_test;

namespace {

fs::path short_name_of(const fs::path& path) {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    EXPECT_GT(length, 0u) << GetLastError();
    return fs::path(std::wstring(buffer.data(), length));
}

// A junction at `junction` (an empty folder made here) to the folder `target`; false where
// the file system refuses (Wine).
bool make_junction(const fs::path& junction, const fs::path& target) {
    if (!CreateDirectoryW(junction.c_str(), nullptr)) return false;
    const HANDLE folder = CreateFileW(junction.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + target.native();
    const std::wstring print = target.native();
    // REPARSE_DATA_BUFFER's mount point form (the SDK keeps it in the driver kit's headers).
    struct MountPoint {
        DWORD tag;
        WORD data_length;
        WORD reserved;
        WORD substitute_offset, substitute_length, print_offset, print_length;
    };
    std::vector<unsigned char> buffer(sizeof(MountPoint) + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
    auto* mount = reinterpret_cast<MountPoint*>(buffer.data());
    mount->tag = IO_REPARSE_TAG_MOUNT_POINT;
    mount->substitute_offset = 0;
    mount->substitute_length = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    mount->print_offset = static_cast<WORD>((substitute.size() + 1) * sizeof(wchar_t));
    mount->print_length = static_cast<WORD>(print.size() * sizeof(wchar_t));
    auto* names = buffer.data() + sizeof(MountPoint);
    std::memcpy(names, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(names + mount->print_offset, print.c_str(), (print.size() + 1) * sizeof(wchar_t));
    mount->data_length = static_cast<WORD>(buffer.size() - 8);
    DWORD returned = 0;
    const bool made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      nullptr, 0, &returned, nullptr);
    CloseHandle(folder);
    return made;
}

// The folder the Unix side made with "link リンク" leading to "real 実体", as Windows names it.
std::optional<fs::path> unix_links() {
    const char* folder = std::getenv("MORVU_UNIX_LINKS");
    if (!folder || !*folder) return std::nullopt;
    std::string windows = std::string("Z:") + folder;
    for (char& c : windows)
        if (c == '/') c = '\\';
    return fs::path(std::u8string(windows.begin(), windows.end()));
}

class RealPath : public ::testing::Test {
protected:
    ScratchFolder scratch_;
};

TEST_F(RealPath, ShortNamesBecomeLong) {
    const fs::path folder = scratch_.path() / L"Long Folder Name 長い名前";
    const fs::path file = folder / L"long settings name.json";
    fs::create_directories(folder);
    std::ofstream(file) << "{}";
    const fs::path short_file = short_name_of(file);
    if (short_file == file) GTEST_SKIP() << "this file system gives no short names";
    const fs::path short_folder = short_file.parent_path();
    EXPECT_EQ(platform::real_path(short_file), file);
    EXPECT_EQ(platform::real_path(short_folder), folder);
    // What does not exist yet keeps its names; what does is made long, ".." taken first.
    EXPECT_EQ(platform::weakly_real_path(short_folder / L"data" / L"state.json"), folder / L"data" / L"state.json");
    EXPECT_EQ(platform::weakly_real_path(short_folder / L"data" / L".." / short_file.filename()), file);
    EXPECT_FALSE(platform::is_link(short_file));
    EXPECT_THROW(platform::real_path(short_folder / L"data"), fs::filesystem_error);
}

TEST_F(RealPath, AFolderLinkIsFollowed) {
    const auto links = unix_links();
    if (!links) GTEST_SKIP() << "MORVU_UNIX_LINKS names no folder of links";
    const fs::path link = *links / L"link リンク";
    const fs::path real = *links / L"real 実体";
    EXPECT_TRUE(platform::is_link(link));
    EXPECT_FALSE(platform::is_link(real));
    EXPECT_FALSE(platform::is_link(*links / L"nothing"));
    EXPECT_EQ(platform::real_path(link / L"settings.json"), real / L"settings.json");
    EXPECT_EQ(platform::real_path(link), real);
    EXPECT_EQ(platform::weakly_real_path(link / L"data" / L"state.json"), real / L"data" / L"state.json");
}

// The program started through the link finds its folder where it really lies.
TEST_F(RealPath, AProgramStartedThroughAFolderLinkKnowsItsRealFolder) {
    const auto links = unix_links();
    if (!links) GTEST_SKIP() << "MORVU_UNIX_LINKS names no folder of links";
    const fs::path probe = *links / L"link リンク" / L"probe.exe";
    fs::copy_file(helper_path(L"executable_path_probe"), probe, fs::copy_options::overwrite_existing);
    const ChildResult result = run_child(probe);
    fs::remove(probe);
    EXPECT_EQ(result.exit_code, 0u) << result.output;
    std::string line = result.output;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    EXPECT_EQ(line, utf8(*links / L"real 実体" / L"probe.exe"));
}

TEST_F(RealPath, AJunctionIsFollowed) {
    const fs::path target = scratch_.path() / L"target 先";
    fs::create_directories(target);
    std::ofstream(target / L"settings.json") << "{}";
    const fs::path junction = scratch_.path() / L"junction 接合";
    if (!make_junction(junction, target)) GTEST_SKIP() << "no junctions here (error " << GetLastError() << ")";
    EXPECT_TRUE(platform::is_link(junction));
    EXPECT_EQ(platform::real_path(junction / L"settings.json"), target / L"settings.json");
    EXPECT_EQ(platform::weakly_real_path(junction / L"new.json"), target / L"new.json");
}

// A settings file that is a link stays one: the file it leads to gets the new content.
TEST_F(RealPath, AReplacementThroughAFileLinkKeepsTheLink) {
    const fs::path target = scratch_.path() / L"elsewhere 別" / L"settings.json";
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "old";
    const fs::path link = scratch_.path() / L"settings.json";
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "no symbolic links to files here";
    }
    platform::replace_file(link, "new", {.keep_link = true});
    EXPECT_TRUE(platform::is_link(link));
    EXPECT_EQ(platform::read_regular_file(target), "new");
}

// Relative entries ("bin", "\bin" of the current drive, "C:bin" of that drive's current
// folder) and empty ones name the working folder, which holds a planted node.exe each time.
TEST(SearchPathWin, OnlyAbsoluteFoldersCount) {
    ScratchFolder scratch;
    const auto plant = [](const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "MZ";
    };
    plant(scratch.path() / L"node.exe");
    plant(scratch.path() / L"bin" / L"node.exe");
    const fs::path real = scratch.path() / L"Program Files" / L"nodejs 日本" / L"node.exe";
    plant(real);
    fs::create_directories(scratch.path() / L"folder" / L"node.exe");
    wchar_t previous[MAX_PATH + 1];
    GetCurrentDirectoryW(MAX_PATH + 1, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(scratch.path().c_str()));
    const std::wstring drive = scratch.path().root_name().native();
    const std::wstring rooted = scratch.path().native().substr(drive.size());  // \...\scratch
    const std::wstring nodejs = real.parent_path().native();
    const std::wstring folder = (scratch.path() / L"folder").native();
    const struct {
        std::wstring search_path;
        std::optional<fs::path> found;
    } cases[] = {
        {L"bin;" + nodejs, real},
        {L";.;" + rooted + L"\\bin;" + drive + L"bin;" + nodejs, real},
        {folder + L";\"" + nodejs + L"\";", real},
        {L"bin;" + rooted + L";" + drive + L"bin;" + folder, std::nullopt},
        {L"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::find_in_search_path(L"node.exe", c.search_path), c.found) << utf8(fs::path(c.search_path));
    }
    SetCurrentDirectoryW(previous);
}

}  // namespace
