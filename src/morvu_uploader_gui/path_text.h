#pragma once
// Paths are std::filesystem::path throughout; texts shown to or typed by the user are
// QString. These two convert between them without losing characters on either platform.

#include <QString>

#include <filesystem>

namespace morvu_uploader_gui {

// The path as text, in the platform's own form.
QString path_text(const std::filesystem::path& path);

// The text as a path (UTF-8 file names here, UTF-16 on Windows).
std::filesystem::path text_path(const QString& text);

}  // namespace morvu_uploader_gui
