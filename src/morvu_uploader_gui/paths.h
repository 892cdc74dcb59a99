#pragma once
// The rules by which the program turns the path texts a user typed into paths, in one place,
// so that one text means the same folder to the settings and to every part of the engine:
// the home-folder expansion of a leading tilde, the normal form, the ".json file stands for
// its folder" rule, and the engine's absolute, link-resolved form.

#include "morvu_uploader_gui/path_text.h"

#include <QString>
#include <QStringView>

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
// name stands alone); nothing is normalised or resolved. Cheaper than building a path when
// only its existence is tested, once per CSV row.
std::filesystem::path::string_type join_native(const std::filesystem::path& folder, QStringView name);

// Whether something exists at the path (symbolic links followed). Any failure to look, and a
// name that the file system cannot take (an embedded NUL), count as nothing there.
bool exists(const std::filesystem::path& path) noexcept;
bool exists_native(const std::filesystem::path::string_type& native) noexcept;

// Whether the path names an existing folder (symbolic links followed); false on any failure.
bool is_directory(const std::filesystem::path& path) noexcept;

}  // namespace morvu_uploader_gui::paths
