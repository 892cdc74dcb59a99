#pragma once
// Whole files: reading one, appending to one, and replacing one in a single step.
//
// Only regular files are read or appended to. A pipe would block the reader until a writer
// comes (at start-up, or on the window's thread), and a device such as /dev/zero never ends,
// so anything but a regular file fails at once, before it is read.
//
// A replacement goes to a new file beside the target, which is then renamed over it, so that
// a reader sees the old content or the new, never a part, and a failed write leaves the old
// file as it was.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// The error code of a path that names something other than a regular file; its message is
// "not a regular file".
std::error_code not_a_regular_file();

// The whole content of the regular file at `file`. Throws std::filesystem::filesystem_error:
// not_a_regular_file() for a pipe, a device or a folder, std::errc::file_too_large for a file
// of more than `max_size` bytes (before it is read, or once it has grown past them), else the
// system's error.
std::string read_regular_file(const std::filesystem::path& file,
                              std::uintmax_t max_size = std::numeric_limits<std::uintmax_t>::max());

// A regular file open for reading from its start (opened as read_regular_file opens it), for
// reading piece by piece; closed when the object goes.
class RegularFileReader {
public:
    // Throws std::filesystem::filesystem_error as read_regular_file does.
    explicit RegularFileReader(std::filesystem::path file);
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;
    ~RegularFileReader();

    // Reads at most `size` bytes into `data`; 0 at the end of the file. Throws
    // std::filesystem::filesystem_error with the system's error.
    std::size_t read_some(char* data, std::size_t size);

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_;
};

// A descriptor open for appending to `file`, which is created (0666 less the umask) when
// nothing is there; the caller closes it. Every write lands at the file's end (O_APPEND; on
// Windows a handle with FILE_APPEND_DATA and without FILE_WRITE_DATA). Throws
// std::filesystem::filesystem_error as read_regular_file does.
int open_regular_file_for_append(const std::filesystem::path& file);

// A regular file open for appending (opened as open_regular_file_for_append does); closed
// when the object goes. Unbuffered: what append() wrote is in the file when it returns.
//
// Several writers, in one process or several, may append to one file at once: each append
// and its cut-back hold an advisory lock of the file (flock of the whole file on POSIX; on
// Windows a LockFileEx lock of the one byte at offset 2^62, far beyond the data, so that the
// lock blocks no other program's reads or writes). A reader that takes the same lock, shared,
// never meets a write in progress.
class AppendedFile {
public:
    explicit AppendedFile(std::filesystem::path file);
    AppendedFile(AppendedFile&& other) noexcept;
    AppendedFile& operator=(AppendedFile&&) = delete;
    ~AppendedFile();

    // Appends `bytes` whole or not at all: when a write fails part-way (a full disk, the file
    // size limit), the file is cut back to where it ended before, so that a reader never meets
    // a fragment. The cut takes only this writer's bytes: it is made only while the file
    // still ends where this write ended (on Windows, where a failed write need not tell how
    // much it wrote: only under the lock, and when the file has grown by no more than
    // `bytes`). Throws std::filesystem::filesystem_error with the system's error, and on a
    // closed file.
    void append(std::string_view bytes);
    // Appends `bytes` as append() does when the file is empty at that moment, decided under
    // the same lock, so that of several writers that find a file empty only one writes its
    // first bytes (a header). Whether it appended.
    bool append_if_empty(std::string_view bytes);
    // Closes the file; later calls do nothing. Throws on a delayed write error.
    void close();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    int fd_;
};

struct ReplaceOptions {
    // The new file's permissions, set exactly whatever the umask; absent: a new file's usual
    // permissions (0666 less the umask). The file has them from its creation on, before a
    // byte is written. On Windows only owner-only permissions (no group or others bit) are
    // applied: a DACL that grants the current user alone, nothing inherited from the folder.
    std::optional<std::filesystem::perms> permissions;
    // When the path is a symbolic link, the link stays and the file it leads to is replaced;
    // otherwise the link itself is replaced.
    bool keep_link = false;
    // The bytes reach the disk before the rename, so that a crash of the machine cannot leave
    // an empty file where the old one was. Costs a disk flush per write.
    bool flush_to_disk = false;
};

// Writes `bytes` to `file` (creating missing parent folders) through a temporary file in the
// same folder, renamed over the target. Throws std::filesystem::filesystem_error with the
// system's error (a full disk reads "No space left on device"); the temporary file is removed
// on every way out. On Windows a device name (NUL, CON, ...) fails with not_a_regular_file()
// and a read-only target with permission_denied, before anything is written.
void replace_file(const std::filesystem::path& file, std::string_view bytes, const ReplaceOptions& options = {});

}  // namespace platform
