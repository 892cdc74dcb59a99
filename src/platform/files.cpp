#include "platform/files.h"

#include "platform/owner_only.h"
#include "platform/real_path.h"

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>
#include <vector>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace platform {

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, std::error_code error) {
    throw fs::filesystem_error(what, path, error);
}

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    fail(what, path, std::error_code(error, std::generic_category()));
}

class RegularFileCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "regular file"; }
    std::string message(int) const override { return "not a regular file"; }
};

// ---------------------------------------------------------------------------------------------
// Descriptors, one set of calls per platform

enum class Access { read, append };

// One system call moves at most this much; the callers loop.
constexpr std::size_t kChunk = std::size_t{1} << 30;

#ifdef _WIN32
int process_id() { return _getpid(); }
// _wopen without its deprecation: the same full sharing, the descriptor or -1 with errno set.
int open_shared(const fs::path& path, int flags) {
    int fd = -1;
    const errno_t error = _wsopen_s(&fd, path.c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return fd;
}

int open_append_only(const fs::path& path);
int open_existing(const fs::path& path, Access access) {
    if (access == Access::append) return open_append_only(path);
    return open_shared(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

// The C library's error number for what CreateFileW reported.
int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    default: return EIO;
    }
}

// A C descriptor for writing that owns `file` (a handle from CreateFileW), or -1 with errno set.
int write_descriptor_of(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (fd < 0) CloseHandle(file);
    return fd;
}

// A new file that only the current user may open.
int create_owner_only(const fs::path& path) {
    OwnerOnlySecurity security(OwnerOnlySecurity::Object::file);
    if (security.error() != ERROR_SUCCESS) {
        errno = security.error() == ERROR_ACCESS_DENIED ? EACCES : EIO;
        return -1;
    }
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, security.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    return write_descriptor_of(file);
}

int create_new(const fs::path& path, int mode) {
    constexpr int kGroupOrOthers = 077;
    if (mode != 0666 && (mode & kGroupOrOthers) == 0) return create_owner_only(path);
    return open_shared(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT);
}

// A path that names a device rather than a file: NUL, CON, COM1 and the like (anywhere, with
// any extension, as far as this Windows counts them), and \\.\ paths other than a drive's
// files. std::filesystem reports such names as absent, so they are told apart here.
bool names_a_device(const fs::path& path) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return false;
    full.resize(length);
    const std::wstring_view device_namespace = L"\\\\.\\";
    if (full.compare(0, device_namespace.size(), device_namespace) != 0) return false;
    // \\.\C:\folder\file is a file of drive C.
    const std::wstring rest = full.substr(device_namespace.size());
    const bool drive_file =
        rest.size() > 3 && ((rest[0] | 0x20) >= L'a' && (rest[0] | 0x20) <= L'z') && rest[1] == L':' && rest[2] == L'\\';
    return !drive_file;
}

bool is_disk_file(int fd) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

bool is_read_only(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
           !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}
bool is_folder(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Puts `from` in the place of `to`: ERROR_SUCCESS or the system's error. An indexer, a virus
// scanner or a backup may hold the target open for a moment without delete sharing, which makes
// the move fail with a sharing, lock or access violation: that is retried for about a second,
// with growing pauses. Read-only targets and folders, which refuse for good with the same
// errors, are turned away before this.
DWORD move_into_place(const fs::path& from, const fs::path& to) {
    using namespace std::chrono_literals;
    const auto give_up = std::chrono::steady_clock::now() + 1s;
    auto pause = 10ms;
    for (;;) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return ERROR_SUCCESS;
        const DWORD error = GetLastError();
        const bool held_elsewhere =
            error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
        const auto now = std::chrono::steady_clock::now();
        if (!held_elsewhere || now >= give_up) return error;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, give_up - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(250));
    }
}

int read_some(int fd, char* data, std::size_t size) {
    return _read(fd, data, static_cast<unsigned>(std::min(size, kChunk)));
}
int write_some(int fd, const char* data, std::size_t size) {
    return _write(fd, data, static_cast<unsigned>(std::min(size, kChunk)));
}
int flush_fd(int fd) { return _commit(fd); }
int close_fd(int fd) { return _close(fd); }

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// Only appending: a handle with FILE_APPEND_DATA and without FILE_WRITE_DATA writes at the
// file's end whatever its file position, so no write lands on what another writer added
// meanwhile. LockFileEx wants a handle that may read or write data, hence FILE_READ_DATA.
// Shared for reading and writing, as the C library's open shares a file.
int open_append_only(const fs::path& path) {
    const HANDLE file =
        CreateFileW(path.c_str(), FILE_READ_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return write_descriptor_of(file);
}

// The appenders' lock: one byte far beyond any real end of the file. Windows' byte-range locks
// are mandatory, so a lock on the data would fail other programs' reads of it.
constexpr DWORD kLockOffsetHigh = DWORD{1} << 30;  // the byte at 2^62
bool lock_exclusively(int fd) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    return LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
}
void unlock(int fd) {
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(handle_of(fd), 0, 1, 0, &at);
}
long long size_of(int fd) {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(handle_of(fd), &size)) return size.QuadPart;
    errno = EIO;
    return -1;
}
// Whether what follows `start` is the part that this failed append left. A failed WriteFile
// may have written some of its bytes and report none (Wine's does when the disk fills), so the
// count says nothing: under the lock no other writer of the file grows it, and a growth of no
// more than the append tried to write is its own; without the lock nothing is taken as its own.
bool own_part_left(int fd, long long start, std::size_t /*written*/, std::size_t attempted, bool locked) {
    const long long size = size_of(fd);
    return locked && size > start && size - start <= static_cast<long long>(attempted);
}
// The append-only handle may not change the size: a second handle to the same file, for
// writing, does.
void cut_back(int fd, long long size) {
    const HANDLE writer =
        ReOpenFile(handle_of(fd), FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (writer == INVALID_HANDLE_VALUE) return;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    SetFileInformationByHandle(writer, FileEndOfFileInfo, &end, sizeof(end));
    CloseHandle(writer);
}
#else
int process_id() { return static_cast<int>(getpid()); }
// Without blocking: a pipe put in the file's place since it was looked at must not hold the
// caller up before the check below finds it.
int open_existing(const fs::path& path, Access access) {
    const int flags = access == Access::read ? O_RDONLY : O_WRONLY | O_CREAT | O_APPEND;
    return ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
}
int create_new(const fs::path& path, int mode) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
}
ssize_t read_some(int fd, char* data, std::size_t size) { return ::read(fd, data, std::min(size, kChunk)); }
ssize_t write_some(int fd, const char* data, std::size_t size) { return ::write(fd, data, std::min(size, kChunk)); }
int flush_fd(int fd) { return ::fsync(fd); }
int close_fd(int fd) { return ::close(fd); }

// The appenders' lock: flock, which belongs to the open file, not to the process, so two
// writers of one process exclude each other too, and closing another descriptor of the file
// does not drop it.
bool lock_exclusively(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX) == 0) return true;
        if (errno != EINTR) return false;
    }
}
void unlock(int fd) { ::flock(fd, LOCK_UN); }
long long size_of(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}
// Whether what follows `start` is the part that this failed append left: `written` bytes, as
// the write calls reported them, which still end the file and end where this descriptor's
// last write ended (with O_APPEND its position).
bool own_part_left(int fd, long long start, std::size_t written, std::size_t /*attempted*/, bool /*locked*/) {
    const long long end = start + static_cast<long long>(written);
    return written > 0 && size_of(fd) == end && ::lseek(fd, 0, SEEK_CUR) == end;
}
void cut_back(int fd, long long size) { ::ftruncate(fd, static_cast<off_t>(size)); }
#endif

// Writes all of the bytes, as many calls as it takes; 0, or the system's error number of the
// call that failed (EIO for a call that wrote nothing). `done`, when given, gets how many
// bytes made it.
int write_all(int fd, std::string_view bytes, std::size_t* done = nullptr) {
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const auto written = write_some(fd, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (done) *done = bytes.size() - left;
            return written < 0 ? errno : EIO;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (done) *done = bytes.size();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Regular files

// Looked at before anything is opened: opening a pipe for reading or writing can block, and
// opening a device can have effects of its own. Then looked at again through the descriptor,
// so that nothing put in the file's place meanwhile slips through.
int open_regular(const char* what, const fs::path& path, Access access) {
#ifdef _WIN32
    if (names_a_device(path)) fail(what, path, not_a_regular_file());
#endif
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    const bool absent = status.type() == fs::file_type::not_found;
    if (!(absent && access == Access::append)) {
        if (error) fail(what, path, error);
        if (status.type() != fs::file_type::regular) fail(what, path, not_a_regular_file());
    }
    const int fd = open_existing(path, access);
    if (fd < 0) fail(what, path, errno);
#ifndef _WIN32
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int stat_error = errno;
        ::close(fd);
        fail(what, path, stat_error);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        fail(what, path, not_a_regular_file());
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#else
    if (!is_disk_file(fd)) {
        _close(fd);
        fail(what, path, not_a_regular_file());
    }
#endif
    return fd;
}

// ---------------------------------------------------------------------------------------------
// Replacing a file

// A name beside `target` that no other writer uses: hidden, and unique within the process.
fs::path temporary_beside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    fs::path name(".");
    name += target.filename();
    name += "." + std::to_string(process_id()) + "-" + std::to_string(counter++) + ".tmp";
    return target.parent_path() / name;
}

// The temporary file, removed unless it was renamed into place.
class Temporary {
public:
    explicit Temporary(const fs::path& target, int mode) {
        for (int attempt = 0;; ++attempt) {
            path_ = temporary_beside(target);
            fd_ = create_new(path_, mode);
            if (fd_ >= 0) return;
            // A name left by another process of the same id: try the next one.
            if (errno != EEXIST || attempt == 8) fail("cannot create a file beside", target, errno);
        }
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (fd_ >= 0) close_fd(fd_);
        if (!renamed_) {
            std::error_code ignored;
            fs::remove(path_, ignored);
        }
    }

    int fd() const { return fd_; }
    const fs::path& path() const { return path_; }

    // Closes the file; the system's error number when that fails (a delayed write error).
    int close() {
        const int rc = close_fd(fd_);
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }
    void renamed() { renamed_ = true; }

private:
    fs::path path_;
    int fd_ = -1;
    bool renamed_ = false;
};

}  // namespace

std::error_code not_a_regular_file() {
    static const RegularFileCategory category;
    return {1, category};
}

RegularFileReader::RegularFileReader(fs::path file)
    : path_(std::move(file)), fd_(open_regular("cannot read", path_, Access::read)) {}

RegularFileReader::~RegularFileReader() { close_fd(fd_); }

std::size_t RegularFileReader::read_some(char* data, std::size_t size) {
    for (;;) {
        const auto got = platform::read_some(fd_, data, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) fail("cannot read", path_, errno);
    }
}

std::string read_regular_file(const fs::path& file, std::uintmax_t max_size) {
    RegularFileReader reader(file);
    const auto too_large = [&] { fail("cannot read", file, std::make_error_code(std::errc::file_too_large)); };
    std::error_code size_error;
    const std::uintmax_t expected = fs::file_size(file, size_error);
    if (!size_error && expected > max_size) too_large();
    // Read straight into the buffer; a file that grows meanwhile is read to its end.
    std::string bytes(size_error ? 0 : static_cast<std::size_t>(expected) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(std::max<std::size_t>(bytes.size() * 2, 4096));
        const std::size_t got = reader.read_some(bytes.data() + filled, bytes.size() - filled);
        if (got == 0) break;
        filled += got;
        if (filled > max_size) too_large();
    }
    bytes.resize(filled);
    return bytes;
}

int open_regular_file_for_append(const fs::path& file) {
    return open_regular("cannot open for appending", file, Access::append);
}

AppendedFile::AppendedFile(fs::path file) : path_(std::move(file)), fd_(open_regular_file_for_append(path_)) {}

AppendedFile::AppendedFile(AppendedFile&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

AppendedFile::~AppendedFile() {
    if (fd_ >= 0) close_fd(fd_);
}

namespace {

// Held around every append, so that the appends and cut-backs of several writers of one file
// never interleave. Where the file system offers no locks, the append goes on without one;
// its cut-back still takes nothing that is not its own.
class AppendLock {
public:
    explicit AppendLock(int fd) : fd_(fd), held_(lock_exclusively(fd)) {}
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;
    ~AppendLock() {
        if (held_) unlock(fd_);
    }
    bool held() const { return held_; }

private:
    int fd_;
    bool held_;
};

// Appends `bytes` whole or not at all (see AppendedFile::append); with `only_to_empty`, only
// when the file is empty then. Whether anything was appended.
bool append_whole(int fd, const fs::path& path, std::string_view bytes, bool only_to_empty) {
    constexpr const char* kWhat = "cannot append to";
    if (fd < 0) fail(kWhat, path, EBADF);
    const AppendLock lock(fd);
    const long long start = size_of(fd);
    if (start < 0) fail(kWhat, path, errno);
    if (only_to_empty && start > 0) return false;
    std::size_t written = 0;
    if (const int error = write_all(fd, bytes, &written)) {
        // The part that made it is cut off again, but only while the file still ends with it:
        // cutting to an end that someone else has since moved would take their bytes, or add
        // zeros where the file has become shorter. Should the cut fail, the write's error is
        // still the one to tell.
        if (own_part_left(fd, start, written, bytes.size(), lock.held())) cut_back(fd, start);
        fail(kWhat, path, error);
    }
    return true;
}

}  // namespace

void AppendedFile::append(std::string_view bytes) { append_whole(fd_, path_, bytes, false); }

bool AppendedFile::append_if_empty(std::string_view bytes) { return append_whole(fd_, path_, bytes, true); }

void AppendedFile::close() {
    if (fd_ < 0) return;
    const int rc = close_fd(std::exchange(fd_, -1));
    if (rc != 0) fail("cannot close", path_, errno);
}

void replace_file(const fs::path& file, std::string_view bytes, const ReplaceOptions& options) {
    const bool through_link = options.keep_link && is_link(file);
    const fs::path target = through_link ? weakly_real_path(file) : file;
#ifdef _WIN32
    // Windows would rename onto a device name, and refuse to replace a read-only file or a
    // folder only once the new content is written (and the move retried as for a file held
    // elsewhere): these are refused before anything is written.
    if (names_a_device(target)) fail("cannot replace", target, not_a_regular_file());
    if (is_read_only(target))
        fail("cannot replace a read-only file", target, std::make_error_code(std::errc::permission_denied));
    if (is_folder(target)) fail("cannot replace a folder", target, std::make_error_code(std::errc::is_a_directory));
#endif
    if (target.has_parent_path()) fs::create_directories(target.parent_path());

    const int mode = options.permissions ? static_cast<int>(*options.permissions) : 0666;
    Temporary temporary(target, mode);
#ifndef _WIN32
    // Exactly these permissions: the umask may have taken some away.
    if (options.permissions && ::fchmod(temporary.fd(), static_cast<mode_t>(mode)) != 0) {
        fail("cannot set the permissions of a file beside", target, errno);
    }
#endif
    if (const int write_error = write_all(temporary.fd(), bytes)) fail("cannot write", target, write_error);
    if (options.flush_to_disk && flush_fd(temporary.fd()) != 0) fail("cannot flush to the disk", target, errno);
    if (const int close_error = temporary.close()) fail("cannot write", target, close_error);

#ifdef _WIN32
    if (const DWORD move_error = move_into_place(temporary.path(), target))
        fail("cannot replace", target, std::error_code(static_cast<int>(move_error), std::system_category()));
#else
    std::error_code error;
    fs::rename(temporary.path(), target, error);
    if (error) fail("cannot replace", target, error);
#endif
    temporary.renamed();
}

}  // namespace platform
