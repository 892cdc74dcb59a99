/*
 * Replaces a file's content in one step. replace_file resolves the target, makes a hidden,
 * uniquely named Temporary in the target's folder and writes every byte to it. It may then set
 * permissions and flush, closes the file and renames it over the target. The helpers above give
 * one set of calls over the POSIX and Windows C runtimes. Temporary owns both the descriptor and
 * the file: its destructor closes the descriptor if it is still open and removes the file unless
 * renamed() was called, so a throw between creation and rename leaves the folder as it was.
 */
#include "platform/replace_file.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace platform {

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

#ifdef _WIN32
int process_id() { return _getpid(); }
int create_new(const fs::path& path, int mode) {
    (void)mode;
    // Mode bits are not used here; the file is created readable and writable.
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
int write_some(int fd, const char* data, std::size_t size) {
    return _write(fd, data, static_cast<unsigned>(size > (1u << 30) ? (1u << 30) : size));
}
int flush_fd(int fd) { return _commit(fd); }
int close_fd(int fd) { return _close(fd); }
#else
int process_id() { return static_cast<int>(getpid()); }
int create_new(const fs::path& path, int mode) {
    // O_EXCL makes creation fail on any existing name, so an existing file is never opened and
    // written over.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
}
ssize_t write_some(int fd, const char* data, std::size_t size) {
    return ::write(fd, data, size > (std::size_t{1} << 30) ? (std::size_t{1} << 30) : size);
}
int flush_fd(int fd) { return ::fsync(fd); }
int close_fd(int fd) { return ::close(fd); }
#endif

// A name beside `target` that no other writer uses: hidden, and unique within the process.
fs::path temporary_beside(const fs::path& target) {
    // Shared by all threads and atomic, so two concurrent calls never take the same number. For
    // example, target /d/conf.ini in process 42 gives /d/.conf.ini.42-0.tmp, then
    // /d/.conf.ini.42-1.tmp.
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
        // Up to nine names are tried (attempts 0 through 8); any error other than an existing name
        // fails at once.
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
        // Runs on every way out, including throws from replace_file after construction.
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
        // fd_ is cleared even when closing fails, so the destructor does not close it a second
        // time.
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

void replace_file(const fs::path& file, std::string_view bytes, const ReplaceOptions& options) {
    std::error_code error;
    // error is passed only to avoid a throw; a missing path gives a status that is not a link.
    const bool through_link = options.keep_link && fs::is_symlink(fs::symlink_status(file, error));
    // weakly_canonical follows the link even when the file it leads to does not exist yet.
    const fs::path target = through_link ? fs::weakly_canonical(file) : file;
    // create_directories throws when it fails, before any temporary file exists.
    if (target.has_parent_path()) fs::create_directories(target.parent_path());

    // perms converts to its octal bits; for example, owner_read | owner_write gives 0600.
    const int mode = options.permissions ? static_cast<int>(*options.permissions) : 0666;
    Temporary temporary(target, mode);
#ifndef _WIN32
    // Exactly these permissions: the umask may have taken some away.
    if (options.permissions && ::fchmod(temporary.fd(), static_cast<mode_t>(mode)) != 0) {
        fail("cannot set the permissions of a file beside", target, errno);
    }
#endif
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const auto written = write_some(temporary.fd(), data, left);
        if (written < 0 && errno == EINTR) continue;
        // A write of zero bytes while bytes are left is taken as an I/O error, so the loop cannot
        // spin.
        if (written <= 0) fail("cannot write", target, written < 0 ? errno : EIO);
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (options.flush_to_disk && flush_fd(temporary.fd()) != 0) fail("cannot flush to the disk", target, errno);
    // The result of closing is checked because some file systems report a failed write only at
    // close, and a file with lost bytes must not be renamed into place.
    if (const int close_error = temporary.close()) fail("cannot write", target, close_error);

    // rename replaces an existing target; if it fails, the destructor still removes the temporary
    // file.
    fs::rename(temporary.path(), target, error);
    if (error) throw fs::filesystem_error("cannot replace", target, error);
    // From here on the destructor leaves the file, now the target, in place.
    temporary.renamed();
}

}  // namespace platform
