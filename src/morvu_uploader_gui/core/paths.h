#pragma once
// How the engine turns the path texts it is given into paths, and paths back into texts.

#include "morvu_uploader_gui/path_text.h"

#include <QString>
#include <QStringView>

#include <filesystem>

namespace morvu_uploader_gui::core::paths {

// The native text of `folder` joined with the name by the platform's path rules (an absolute
// name stands alone); nothing is normalised or resolved. Cheaper than building a path when
// only its existence is tested, once per CSV row.
std::filesystem::path::string_type join_native(const std::filesystem::path& folder, QStringView name);

// A leading "~" (alone or before a separator) becomes the user's home folder; the result is
// made absolute against the current working folder and normalised, with symbolic links
// resolved as far as the path exists and no trailing separator. The path need not exist.
std::filesystem::path expand_and_resolve(QStringView text);

// Whether something exists at the path (symbolic links followed). Any failure to look, and a
// name that the file system cannot take (an embedded NUL), count as nothing there.
bool exists(const std::filesystem::path& path) noexcept;
bool exists_native(const std::filesystem::path::string_type& native) noexcept;

// Whether the path names an existing folder (symbolic links followed); false on any failure.
bool is_directory(const std::filesystem::path& path) noexcept;

}  // namespace morvu_uploader_gui::core::paths
