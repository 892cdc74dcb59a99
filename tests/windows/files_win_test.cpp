// Whole files on Windows semantics: replacing one, and reading and appending to regular files
// only, with targets Windows makes awkward: read-only, held open, a folder, a device name.
#include "platform/files.h"
#include "windows/scratch_folder.h"
#include "windows/security.h"

#include <windows.h>
#include <io.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <latch>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace windows_test;

namespace {

class FilesWin : public ::testing::Test {
protected:
    fs::path file(const wchar_t* name, std::string_view content) const {
        const fs::path path = scratch_.path() / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::vector<fs::path> entries() const {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(scratch_.path())) names.push_back(entry.path().filename());
        return names;
    }
    static HANDLE open_handle(const fs::path& path, DWORD share) {
        return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    }

    ScratchFolder scratch_;
};

// A replacement that cannot take the target's place fails, leaves the old file as it was and
// removes its temporary file.
TEST_F(FilesWin, ReplacementThatCannotTakeThePlaceLeavesTheOldFile) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> arrange;
    };
    HANDLE held = INVALID_HANDLE_VALUE;
    const Case cases[] = {
        {"read-only target", [](const fs::path& p) { ASSERT_TRUE(SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_READONLY)); }},
        {"target open without delete sharing",
         [&](const fs::path& p) {
             held = open_handle(p, FILE_SHARE_READ | FILE_SHARE_WRITE);
             ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
         }},
    };
    for (const Case& c : cases) {
        const fs::path target = file(L"設定.json", "old");
        c.arrange(target);
        EXPECT_THROW(platform::replace_file(target, "new"), fs::filesystem_error) << c.name;
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
        EXPECT_EQ(platform::read_regular_file(target), "old") << c.name;
        EXPECT_EQ(entries(), std::vector<fs::path>{L"設定.json"}) << c.name;
        SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove(target);
    }
}

// An indexer, a virus scanner or a backup holds the target for a moment without delete
// sharing: the replacement waits for it to let go.
TEST_F(FilesWin, ReplacementWaitsForAMomentaryHolder) {
    const fs::path target = file(L"設定.json", "old");
    const HANDLE held = open_handle(target, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    std::thread holder([held] {
        Sleep(200);
        CloseHandle(held);
    });
    EXPECT_NO_THROW(platform::replace_file(target, "new"));
    holder.join();
    EXPECT_EQ(platform::read_regular_file(target), "new");
    EXPECT_EQ(entries(), std::vector<fs::path>{L"設定.json"});
}

// One that holds it throughout: the replacement gives up after about a second with the
// system's error, the old content kept and nothing left beside it.
TEST_F(FilesWin, ReplacementGivesUpOnAHolderThatStays) {
    using namespace std::chrono_literals;
    const fs::path target = file(L"設定.json", "old");
    const HANDLE held = open_handle(target, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    const auto started = std::chrono::steady_clock::now();
    try {
        platform::replace_file(target, "new");
        ADD_FAILURE() << "replaced a file held open without delete sharing";
    } catch (const fs::filesystem_error& error) {
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_GE(waited, 900ms) << "gave up without waiting";
        EXPECT_LT(waited, 60s);
        EXPECT_EQ(error.code().category(), std::system_category());
        EXPECT_TRUE(error.code().value() == ERROR_SHARING_VIOLATION || error.code().value() == ERROR_ACCESS_DENIED)
            << error.code().value();
    }
    CloseHandle(held);
    EXPECT_EQ(platform::read_regular_file(target), "old");
    EXPECT_EQ(entries(), std::vector<fs::path>{L"設定.json"});
}

// A folder refuses for good with the errors a holder gives for a moment: it is turned away
// before anything is written, with an error of its own.
TEST_F(FilesWin, ReplacingAFolderFailsAndKeepsIt) {
    const fs::path folder = scratch_.path() / L"state.json";
    fs::create_directories(folder / L"inside");
    try {
        platform::replace_file(folder, "{}");
        ADD_FAILURE() << "replaced a folder";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::make_error_code(std::errc::is_a_directory)) << error.what();
    }
    EXPECT_TRUE(fs::is_directory(folder / L"inside"));
    EXPECT_EQ(entries(), std::vector<fs::path>{L"state.json"});
}

// Devices are not files: reading NUL would give nothing, CON would wait for the keyboard,
// and an append to NUL would report success for bytes that went nowhere.
TEST_F(FilesWin, DevicesAndFoldersAreNotRegularFiles) {
    const std::vector<fs::path> not_files = {
        L"NUL", L"CON", L"nul", scratch_.path() / L"NUL", L"\\\\.\\NUL", L"\\\\.\\pipe\\morvu-none", scratch_.path()};
    for (const fs::path& path : not_files) {
        for (const char* how : {"read", "append", "appended file"}) {
            try {
                if (how == std::string_view("read")) {
                    platform::read_regular_file(path);
                } else if (how == std::string_view("append")) {
                    _close(platform::open_regular_file_for_append(path));
                } else {
                    platform::AppendedFile(path).append("row\n");
                }
                ADD_FAILURE() << how << ": " << path.string();
            } catch (const fs::filesystem_error& error) {
                EXPECT_EQ(error.code(), platform::not_a_regular_file()) << path.string() << ": " << error.what();
            }
        }
    }
    EXPECT_TRUE(entries().empty());
}

TEST_F(FilesWin, ReplacingADeviceNameFailsAndLeavesNothing) {
    for (const wchar_t* name : {L"NUL", L"CON", L"com1"}) {
        EXPECT_THROW(platform::replace_file(scratch_.path() / name, "{}"), fs::filesystem_error) << fs::path(name).string();
        EXPECT_TRUE(entries().empty()) << fs::path(name).string();
    }
}

// result.csv held open by another program: one that shares writing lets the row in, one that
// does not makes the append fail with the system's error, not lose the row silently.
TEST_F(FilesWin, AppendingToAFileHeldOpenElsewhere) {
    const fs::path target = file(L"result.csv", "a\n");
    const HANDLE sharing = open_handle(target, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_NE(sharing, INVALID_HANDLE_VALUE);
    const int fd = platform::open_regular_file_for_append(target);
    ASSERT_EQ(_write(fd, "b\n", 2), 2);
    _close(fd);
    CloseHandle(sharing);
    EXPECT_EQ(platform::read_regular_file(target), "a\nb\n");

    const HANDLE exclusive = open_handle(target, 0);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    try {
        _close(platform::open_regular_file_for_append(target));
        ADD_FAILURE() << "appended to a file another handle holds exclusively";
    } catch (const fs::filesystem_error& error) {
        EXPECT_NE(error.code(), platform::not_a_regular_file()) << error.what();
    }
    CloseHandle(exclusive);
    EXPECT_EQ(platform::read_regular_file(target), "a\nb\n");
}

// The appended file's handle only appends: a write it makes lands at the end even when it
// names another place, so that nothing another writer added meanwhile is overwritten.
TEST_F(FilesWin, AnAppendedFileWritesOnlyAtTheEnd) {
    const fs::path target = file(L"result.csv", "first\n");
    platform::AppendedFile out(target);
    const HANDLE other = open_handle(target, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(other, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(SetFilePointer(other, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER);
    ASSERT_TRUE(WriteFile(other, "other\n", 6, &written, nullptr));
    CloseHandle(other);
    out.append("mine\n");

    const int fd = platform::open_regular_file_for_append(target);
    OVERLAPPED at_start{};
    EXPECT_TRUE(WriteFile(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), "last\n", 5, &written, &at_start));
    _close(fd);
    out.close();
    EXPECT_EQ(platform::read_regular_file(target), "first\nother\nmine\nlast\n");
}

// Appends wait for the lock that every writer of the file takes (the byte at 2^62, which
// blocks no data), and a writer that finds the file empty under it is the only one.
TEST_F(FilesWin, AppendsHoldTheFileLock) {
    const fs::path target = file(L"result.csv", "");
    const HANDLE holder = open_handle(target, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE) << GetLastError();
    OVERLAPPED lock_byte{};
    lock_byte.OffsetHigh = DWORD{1} << 30;
    ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lock_byte)) << GetLastError();
    std::atomic<bool> appended{false};
    std::thread writer([&] {
        platform::AppendedFile(target).append("row\n");
        appended = true;
    });
    // The lock blocks appends, not reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(appended) << "appended while another writer held the lock";
    EXPECT_EQ(platform::read_regular_file(target), "");
    ASSERT_TRUE(UnlockFileEx(holder, 0, 1, 0, &lock_byte));
    writer.join();
    CloseHandle(holder);
    EXPECT_EQ(platform::read_regular_file(target), "row\n");

    // Writers released together on an empty file: one header, first, and every row whole.
    constexpr int kWriters = 8;
    for (int round = 0; round < 4; ++round) {
        const fs::path shared = file(L"shared.csv", "");
        std::latch start(kWriters);
        std::atomic<int> headers{0};
        std::vector<std::thread> writers;
        for (int i = 0; i < kWriters; ++i) {
            writers.emplace_back([&, i] {
                platform::AppendedFile out(shared);
                start.arrive_and_wait();
                if (out.append_if_empty("header\n")) ++headers;
                out.append("row " + std::to_string(i) + "\n");
            });
        }
        for (std::thread& t : writers) t.join();
        EXPECT_EQ(headers, 1) << "round " << round;
        const std::string content = platform::read_regular_file(shared);
        EXPECT_EQ(content.rfind("header\n", 0), 0u) << content;
        EXPECT_EQ(content.size(), std::string("header\n").size() + kWriters * std::string("row 0\n").size()) << content;
        for (int i = 0; i < kWriters; ++i) {
            EXPECT_NE(content.find("row " + std::to_string(i) + "\n"), std::string::npos) << i << ": " << content;
        }
        fs::remove(shared);
    }
}

// Owner-only permissions (the login state) are a DACL that grants the current user alone and
// inherits nothing from the folder, there from the file's creation on; the file is replaced
// again as often as the owner likes.
TEST_F(FilesWin, OwnerOnlyPermissionsAreADaclOfTheCurrentUserAlone) {
    const fs::path state = scratch_.path() / L"ログイン" / L"state.json";
    const platform::ReplaceOptions owner_only{.permissions = fs::perms::owner_read | fs::perms::owner_write,
                                              .flush_to_disk = true};
    for (const char* content : {"{\"cookies\":[]}", "{\"cookies\":[1]}"}) {
        platform::replace_file(state, content, owner_only);
        EXPECT_EQ(platform::read_regular_file(state), content);
        expect_owner_only(state);
    }
    EXPECT_EQ(fs::directory_iterator(state.parent_path())->path().filename(), fs::path(L"state.json"));
}

// Without permissions asked for, the file takes what its folder passes on, as any new file
// (under Wine: Everyone may read it, as the Unix mode says).
TEST_F(FilesWin, UsualPermissionsAreInherited) {
    const fs::path settings = scratch_.path() / L"settings.json";
    platform::replace_file(settings, "{}");
    const Dacl dacl = dacl_of(settings);
    EXPECT_FALSE(dacl.protected_from_inheritance);
    if (under_wine()) {
        bool everyone = false;
        for (const auto& ace : dacl.allowed) everyone = everyone || ace.first == sid_of(WinWorldSid);
        EXPECT_TRUE(everyone);
    }
}

}  // namespace
