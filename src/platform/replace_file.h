#pragma once
// Writing a whole file in one step: the bytes go to a new file beside the target, which is
// then renamed over it, so that a reader sees the old content or the new, never a part, and
// a failed write leaves the old file as it was.

#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

struct ReplaceOptions {
    // The new file's permissions, set exactly whatever the umask; absent: a new file's usual
    // permissions (0666 less the umask). The file has them from its creation on, before a
    // byte is written. Not applied on Windows.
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
// on every way out.
void replace_file(const std::filesystem::path& file, std::string_view bytes, const ReplaceOptions& options = {});

}  // namespace platform
