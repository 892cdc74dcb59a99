#pragma once
// Files and folders only the current user may open, on Windows. Windows has no mode bits:
// owner-only is a DACL with one entry, for that user, protected from what the folder would
// pass on, given when the file or folder is created (elsewhere mode 0600 or 0700 says it).

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#include <vector>

namespace platform {

// The security attributes of a new owner-only file or folder. A folder's entry is passed on to
// everything made inside it later, so that its contents are owner-only too.
class OwnerOnlySecurity {
public:
    enum class Object { file, folder };
    explicit OwnerOnlySecurity(Object object);
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    // ERROR_SUCCESS, or why the current user or the descriptor could not be had.
    DWORD error() const { return error_; }
    // Not inheritable by child processes. Only while error() is ERROR_SUCCESS.
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    std::vector<unsigned char> user_;
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    DWORD error_ = ERROR_SUCCESS;
};

// Creates the folder `folder` (its parent must exist), owner-only for itself and everything
// made in it later. ERROR_SUCCESS, or the system's error, read once where the step failed
// (ERROR_ALREADY_EXISTS when something is there already).
DWORD create_owner_only_folder(const std::filesystem::path& folder);

}  // namespace platform
#endif
