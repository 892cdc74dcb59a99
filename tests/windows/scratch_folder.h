#pragma once
// A fresh folder under the system's temporary folder for one test, removed with everything in
// it (read-only files too) when the test ends.

#include <filesystem>

namespace windows_test {

class ScratchFolder {
public:
    ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace windows_test
