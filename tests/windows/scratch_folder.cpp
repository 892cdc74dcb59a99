/*
 * Gives each test a new folder under the temporary folder, named from the process id and a counter
 * shared by the whole process, and removes it with its contents when destroyed.
 */
#include "windows/scratch_folder.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace windows_test {

ScratchFolder::ScratchFolder() {
    static std::atomic<unsigned> counter{0};
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        path_ = base / (L"morvu-win-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++));
        // create_directory returns false for a name that already exists, so the loop tries the
        // next number.
        if (fs::create_directory(path_)) return;
    }
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // Read-only files cannot be removed until they are writable again.
    for (fs::recursive_directory_iterator it(path_, ignored), end; !ignored && it != end; it.increment(ignored)) {
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(path_, ignored);
}

}  // namespace windows_test
