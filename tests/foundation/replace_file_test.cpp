// Writing a file in one step: exact permissions under any umask, links kept or replaced, and
// nothing left beside the target when the write fails.
#include "platform/files.h"
#include "support/file_size_limit.h"
#include "support/test_files.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace test_support;
using platform::replace_file;

namespace {

// Each test gets a fresh temporary folder, and root() gives its path as a std::filesystem::path.
// entries() counts a folder's direct children; the tests use that count to prove that no temporary
// file is left beside the target.
class ReplaceFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    fs::path root() const { return fs::path(dir_.path().toStdString()); }
    std::size_t entries(const fs::path& folder) const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    // Masking with 07777 keeps the permission, set-id and sticky bits and drops the file-type
    // bits, so the result compares directly with octal modes such as 0644.
    static unsigned mode_of(const fs::path& file) {
        struct stat info {};
        EXPECT_EQ(::stat(file.c_str(), &info), 0);
        return info.st_mode & 07777;
    }

    QTemporaryDir dir_;
};

// Sets the process's umask for a scope.
class Umask {
public:
    // ::umask returns the mask it replaces; the constructor saves that mask and the destructor
    // restores it, so the new mask holds only while the object lives.
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }

private:
    mode_t saved_;
};

}  // namespace

TEST_F(ReplaceFile, PermissionsAreExactWhateverTheUmask) {
    const struct {
        mode_t umask;
        std::optional<fs::perms> permissions;
        unsigned mode;
    } cases[] = {
        {0022, std::nullopt, 0644},
        {0077, std::nullopt, 0600},
        {0022, fs::perms::owner_read | fs::perms::owner_write, 0600},
        {0000, fs::perms::owner_read | fs::perms::owner_write, 0600},
        // A umask that takes even the owner's write right away still gives the owner both.
        {0277, fs::perms::owner_read | fs::perms::owner_write, 0600},
    };
    const fs::path file = root() / "folder" / "state.json";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        write_file(file, "old");
        // The old file is first opened up to 0777, so a result of 0644 or 0600 shows that
        // replace_file set the mode itself and did not keep the old one.
        fs::permissions(file, fs::perms::all);
        {
            // The inner braces end the Umask before the checks run, so the process mask is
            // restored on every pass.
            const Umask mask(c.umask);
            replace_file(file, "new", {.permissions = c.permissions});
        }
        EXPECT_EQ(mode_of(file), c.mode);
        EXPECT_EQ(read_bytes(file), "new");
        EXPECT_EQ(entries(file.parent_path()), 1u);
    }
}

TEST_F(ReplaceFile, ALinkIsKeptOnlyWhenAsked) {
    const fs::path target = root() / "real.json";
    const fs::path link = root() / "link.json";
    for (const bool keep_link : {true, false}) {
        SCOPED_TRACE(keep_link);
        write_file(target, "target");
        fs::remove(link);
        fs::create_symlink(target, link);
        // With keep_link true, the write goes through the link into its target. With keep_link
        // false, the link itself is replaced by a regular file, and the target keeps its old
        // bytes.
        replace_file(link, "written", {.keep_link = keep_link});
        EXPECT_EQ(fs::is_symlink(link), keep_link);
        EXPECT_EQ(read_bytes(link), "written");
        EXPECT_EQ(read_bytes(target), keep_link ? "written" : "target");
    }
}

TEST_F(ReplaceFile, CreatesMissingFoldersAndWritesAnyBytes) {
    // The explicit length of 6 keeps the embedded NUL and the bytes after it; the text also holds
    // CR LF and 0xFF.
    const std::string bytes("a\0b\r\n\xff", 6);
    replace_file(root() / "a" / "b" / "c.bin", bytes);
    EXPECT_EQ(read_bytes(root() / "a" / "b" / "c.bin").toStdString(), bytes);
    replace_file(root() / "empty", "");
    EXPECT_EQ(fs::file_size(root() / "empty"), 0u);
}

TEST_F(ReplaceFile, FailedWriteLeavesTheOldFileAndNoTemporary) {
    write_file(root() / "file", "old");
    try {
        // While `full` lives, the test expects a write longer than four bytes to fail with
        // file_too_large. Afterwards, the old contents must remain, and the folder must hold only
        // the one file.
        const FileSizeLimit full(4);
        replace_file(root() / "file", "longer than four bytes", {.flush_to_disk = true});
        ADD_FAILURE() << "the write cannot fit";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::file_too_large) << error.what();
    }
    EXPECT_EQ(read_bytes(root() / "file"), "old");
    EXPECT_EQ(entries(root()), 1u);
}
