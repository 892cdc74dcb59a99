/*
 * Serves one stored zip for every path under /builds/; the zip is built once at construction. Each
 * request is counted, and while the host is held each handler blocks on the condition variable
 * until release(). put16 and put32 write little-endian fields. stored_zip writes each file's local
 * header and data into one buffer and the matching central directory entries into a second one. It
 * then appends the directory and the end record.
 */
#include "support/browser_downloads.h"

#include <zlib.h>

#include <cstdint>

namespace test_support {

namespace {

void put16(std::string& out, std::uint16_t value) {
    // Low byte first: 0x1234 is written as 0x34, then 0x12.
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>(value >> 8);
}

void put32(std::string& out, std::uint32_t value) {
    // The lower half goes first, so 32-bit values are little-endian as well.
    put16(out, static_cast<std::uint16_t>(value & 0xffff));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

// The executables that the installer makes executable after unpacking each of its archives.
const std::vector<std::pair<std::string, std::string>> kBrowserFiles = {
    {"chrome-linux64/chrome", "#!/bin/sh\nexit 1\n"},
    {"chrome-headless-shell-linux64/chrome-headless-shell", "#!/bin/sh\nexit 1\n"},
    {"ffmpeg-linux", "#!/bin/sh\nexit 1\n"},
};

}  // namespace

std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& files) {
    constexpr std::uint16_t kVersion = 20;
    constexpr std::uint16_t kDate = (0 << 9) | (1 << 5) | 1;  // 1980-01-01
    std::string archive;
    std::string directory;
    for (const auto& [name, contents] : files) {
        // crc32 seeded with 0 gives the checksum of the whole contents in one call.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(contents.data()), static_cast<uInt>(contents.size())));
        const auto size = static_cast<std::uint32_t>(contents.size());
        // Taken before the header is written, so the directory entry can point back at it. The
        // fixed local header is 30 bytes, so the second file's offset is 30 + the first name's
        // length + the first contents' length.
        const auto offset = static_cast<std::uint32_t>(archive.size());
        const auto name_size = static_cast<std::uint16_t>(name.size());

        put32(archive, 0x04034b50);
        for (const std::uint16_t field : {kVersion, std::uint16_t{0}, std::uint16_t{0}, std::uint16_t{0}, kDate}) {
            put16(archive, field);
        }
        put32(archive, crc);
        // Compressed and uncompressed sizes are equal because the method field written above is 0,
        // stored.
        put32(archive, size);
        put32(archive, size);
        put16(archive, name_size);
        put16(archive, 0);
        archive += name;
        archive += contents;

        put32(directory, 0x02014b50);
        for (const std::uint16_t field : {kVersion, kVersion, std::uint16_t{0}, std::uint16_t{0}, std::uint16_t{0}, kDate}) {
            put16(directory, field);
        }
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, name_size);
        for (int i = 0; i < 4; ++i) put16(directory, 0);  // extra, comment, disk, internal attributes
        put32(directory, 0);                              // external attributes
        put32(directory, offset);
        directory += name;
    }
    // Taken after all local headers and data, which is where the directory is about to start.
    const auto directory_offset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    // The entries on this disk and in total are the same count, since the whole archive is one
    // disk.
    put16(archive, static_cast<std::uint16_t>(files.size()));
    put16(archive, static_cast<std::uint16_t>(files.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directory_offset);
    put16(archive, 0);
    return archive;
}

FakeBrowserDownloads::FakeBrowserDownloads() : archive_(stored_zip(kBrowserFiles)) {
    // The pattern matches any download path, so every archive the installer asks for gets the same
    // zip.
    server_.server().Get(R"(/builds/.*)", [this](const httplib::Request&, httplib::Response& response) {
        {
            std::unique_lock lock(mutex_);
            // The count is raised and waiters are woken before this handler blocks, so
            // wait_for_requests sees a request that is still being held.
            ++requests_;
            changed_.notify_all();
            // The wait gives up the mutex while blocked, so hold(), release() and requests() stay
            // callable.
            changed_.wait(lock, [this] { return !held_; });
        }
        // Set after the lock is dropped; archive_ never changes after construction, so reading it
        // needs no lock.
        response.set_content(archive_, "application/zip");
    });
}

FakeBrowserDownloads::~FakeBrowserDownloads() { release(); }

void FakeBrowserDownloads::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void FakeBrowserDownloads::release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    // Notified after unlocking, so the woken handlers can take the mutex at once and see held_
    // false.
    changed_.notify_all();
}

bool FakeBrowserDownloads::wait_for_requests(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups and returns false if the count is still short
    // at the timeout. Requests made before the call count too.
    return changed_.wait_for(lock, timeout, [&] { return requests_ >= count; });
}

int FakeBrowserDownloads::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace test_support
