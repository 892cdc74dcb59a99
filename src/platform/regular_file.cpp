/*
 * Reads regular files whole and opens them for appending, while refusing pipes, devices and
 * folders. Each public call first checks the path's type with require_regular. On POSIX,
 * open_checked then opens without blocking and checks the descriptor again with fstat. On Windows
 * the path is opened with _wopen after the first check only. Failures become
 * std::filesystem::filesystem_error, carrying either errno in the generic category or
 * not_a_regular_file(), whose category is RegularFileCategory.
 */
#include "platform/regular_file.h"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace platform {

namespace {

class RegularFileCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "regular file"; }
    // Every code in this category has the same message; only 1 is used.
    std::string message(int) const override { return "not a regular file"; }
};

[[noreturn]] void fail(const char* what, const fs::path& path, std::error_code error) {
    throw fs::filesystem_error(what, path, error);
}

[[noreturn]] void fail_errno(const char* what, const fs::path& path) {
    fail(what, path, std::error_code(errno, std::generic_category()));
}

// Looked at before anything is opened: opening a pipe for reading or writing can block, and
// opening a device can have effects of its own. Nothing there is fine for `may_be_missing`.
void require_regular(const char* what, const fs::path& path, bool may_be_missing) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // Tested before error: a missing path sets error and gives not_found, which must not throw for
    // an append target.
    if (status.type() == fs::file_type::not_found && may_be_missing) return;
    if (error) fail(what, path, error);
    if (status.type() != fs::file_type::regular) fail(what, path, not_a_regular_file());
}

#ifndef _WIN32
// Opened without blocking, then looked at again through the descriptor: something put in
// the file's place since the first look cannot slip through.
int open_checked(const char* what, const fs::path& path, int flags, mode_t mode) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
    if (fd < 0) fail_errno(what, path);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        fail(what, path, std::error_code(error, std::generic_category()));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        fail(what, path, not_a_regular_file());
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
#endif

}  // namespace

std::error_code not_a_regular_file() {
    static const RegularFileCategory category;
    return {1, category};
}

std::string read_regular_file(const fs::path& file) {
    constexpr const char* kWhat = "cannot read";
    require_regular(kWhat, file, false);
#ifdef _WIN32
    const int fd = _wopen(file.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) fail_errno(kWhat, file);
    const auto read_some = [fd](char* data, std::size_t size) {
        // _read takes an unsigned count, so each call asks for at most 1 GiB.
        return _read(fd, data, static_cast<unsigned>(size > (1u << 30) ? (1u << 30) : size));
    };
    const auto close_fd = [fd] { _close(fd); };
    std::error_code size_error;
    const auto expected = fs::file_size(file, size_error);
#else
    const int fd = open_checked(kWhat, file, O_RDONLY, 0);
    const auto read_some = [fd](char* data, std::size_t size) { return ::read(fd, data, size); };
    const auto close_fd = [fd] { ::close(fd); };
    struct stat info {};
    const bool sized = ::fstat(fd, &info) == 0;
    // A failed fstat gives 0, and the buffer then grows while reading.
    const auto expected = sized ? static_cast<std::uintmax_t>(info.st_size) : 0;
#endif
    // Read straight into the buffer; a file that grows meanwhile is read to its end.
    std::string bytes(static_cast<std::size_t>(expected) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        // The buffer holds one byte more than the expected size, so the read that returns 0 needs
        // no resize. For example, a 10-byte file fills 10 of 11 bytes, then reads 0. Only a file
        // that grew makes the buffer double.
        if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
        const auto got = read_some(bytes.data() + filled, bytes.size() - filled);
        // A call interrupted by a signal is retried.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // errno is saved before close_fd, which may change it.
            const int error = errno;
            close_fd();
            fail(kWhat, file, std::error_code(error, std::generic_category()));
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    close_fd();
    // Trims the spare bytes left past the end.
    bytes.resize(filled);
    return bytes;
}

int open_regular_file_for_append(const fs::path& file) {
    constexpr const char* kWhat = "cannot open for appending";
    require_regular(kWhat, file, true);
#ifdef _WIN32
    const int fd = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) fail_errno(kWhat, file);
    return fd;
#else
    // 0666 is reduced by the umask; the file is created when missing, because require_regular let
    // not_found through.
    return open_checked(kWhat, file, O_WRONLY | O_CREAT | O_APPEND, 0666);
#endif
}

}  // namespace platform
