#pragma once
// A stand-in for the download host of the browser library's installer (the installer asks the
// host that PLAYWRIGHT_DOWNLOAD_HOST names): every archive it asks for is one small zip that
// holds the executables it expects of Chromium, its headless shell and ffmpeg (scripts, not
// browsers), so that the real "install chromium" runs and succeeds without the network. Held,
// the host keeps every download waiting until it is released, so a test can act while the
// installer is surely still running.

#include "support/local_server.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class FakeBrowserDownloads {
public:
    FakeBrowserDownloads();
    // Releases held downloads first, so the server can stop.
    ~FakeBrowserDownloads();
    FakeBrowserDownloads(const FakeBrowserDownloads&) = delete;
    FakeBrowserDownloads& operator=(const FakeBrowserDownloads&) = delete;

    // The value for PLAYWRIGHT_DOWNLOAD_HOST.
    std::string host() const { return server_.url(""); }

    // Downloads asked for from now on wait until release().
    void hold();
    void release();
    // Waits until `count` downloads have been asked for; false after `timeout`.
    bool wait_for_requests(int count, std::chrono::milliseconds timeout);
    int requests() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    int requests_ = 0;
    std::string archive_;
    // Last: stopped first, while the state above still stands.
    LocalServer server_;
};

// A zip archive that stores (no compression) these files, each with its contents.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace test_support
