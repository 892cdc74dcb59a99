#pragma once
// The rules by which the program turns the path texts a user typed into paths, in one place,
// so that one text means the same folder to the settings and to every part of the engine:
// the home-folder expansion of a leading tilde, the normal form, the ".json file stands for
// its folder" rule, and the engine's absolute, link-resolved form.

#include "morvu_uploader_gui/path_text.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace morvu_uploader_gui::paths {

// The platform's home-folder expansion of a first component that begins with "~": "~" alone
// is the current user's home folder ($HOME, else the password database; on Windows
// %USERPROFILE%, else %HOMEDRIVE%%HOMEPATH%), "~name" the home folder of the user "name".
// A text that does not begin with "~" comes back unchanged; nullopt when no home folder can
// be determined.
std::optional<QString> expand_home(QStringView text);

// Separators in the platform's form, repeated separators and "." components removed, no
// trailing separator, "." for nothing. ".." stays: resolving it could cross a link.
QString normal_form(QStringView text);

// Whether the last component's extension (the text from its last dot, when that dot is
// neither the component's first nor its last character) is ".json", its four letters in
// ASCII upper or lower case.
bool names_json_file(const std::filesystem::path& path);

// The login-state folder that a path stands for: the path itself, or the folder that
// contains it when it names a ".json" file ("." for a bare name).
std::filesystem::path state_folder(const std::filesystem::path& path);

// The engine's form of a typed path: a leading tilde expanded as expand_home does (left as
// it is when there is no such home folder), made absolute against the current working
// folder, symbolic links resolved component by component as far as the path exists (a
// component that is missing is taken as it stands, and ".." after it removes it), no
// trailing separator. The path need not exist.
std::filesystem::path expand_and_resolve(QStringView text);

// The native text of `folder` joined with the name by the platform's path rules (an absolute
// name stands alone); nothing is normalised or resolved.
std::filesystem::path::string_type join_native(const std::filesystem::path& folder, QStringView name);

// What is at a path, symbolic links followed.
enum class EntryKind { none, regular_file, folder, other };
struct Entry {
    EntryKind kind = EntryKind::none;
    std::uintmax_t size = 0;  // of a regular file
};

// The entry at the path. Any failure to look, and a name that the file system cannot take (an
// embedded NUL), count as nothing there.
Entry entry_at(const std::filesystem::path& path) noexcept;

// Whether something exists at the path (symbolic links followed), as entry_at counts it.
bool exists(const std::filesystem::path& path) noexcept;

// Whether the path names an existing folder (symbolic links followed); false on any failure.
bool is_directory(const std::filesystem::path& path) noexcept;

// A folder whose entries are looked up by name many times, once per CSV row: the folder's own
// components are looked up once, when it is opened, and each lookup walks only what the name
// adds. The answer is entry_at(join_native(folder, name)): an absolute name stands alone, and
// ".." in a name leads where it leads from the folder. A folder that cannot be opened is
// looked up through the joined path instead.
class FolderLookup {
public:
    explicit FolderLookup(std::filesystem::path folder);
    ~FolderLookup();
    FolderLookup(const FolderLookup&) = delete;
    FolderLookup& operator=(const FolderLookup&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    Entry entry_at(QStringView name) const;

private:
    std::filesystem::path folder_;
    int fd_ = -1;
};

}  // namespace morvu_uploader_gui::paths
