/*
 * Asks the system where the running executable lies and resolves the answer to its real path: on
 * Windows through GetModuleFileNameW and real_path, elsewhere by canonicalising /proc/self/exe.
 */
#include "platform/executable_path.h"

#include "platform/real_path.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <vector>
#endif

namespace platform {

std::filesystem::path real_executable_path() {
#ifdef _WIN32
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            throw std::filesystem::filesystem_error(
                "GetModuleFileNameW", std::error_code(static_cast<int>(GetLastError()), std::system_category()));
        }
        // A length equal to the buffer size means the name was cut short, so the loop doubles the
        // buffer and asks again; e.g. 260 returned for 260 slots grows it to 520.
        if (length < buffer.size()) break;
        buffer.resize(buffer.size() * 2);
    }
    return real_path(std::filesystem::path(buffer.data()));
#else
    return std::filesystem::canonical("/proc/self/exe");
#endif
}

std::filesystem::path executable_dir() { return real_executable_path().parent_path(); }

}  // namespace platform
