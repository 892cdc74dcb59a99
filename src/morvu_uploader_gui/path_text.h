#pragma once
// Paths are std::filesystem::path throughout; texts shown to or typed by the user are
// QString. These two convert between them without losing characters on either platform.

#include <QString>
#include <QStringView>

#include <filesystem>

namespace morvu_uploader_gui {

// The path as text, in the platform's own form (backslashes on Windows). A leading U+FEFF
// of a file name is kept.
QString path_text(const std::filesystem::path& path);

// The text as a path, unchanged (no expansion, nothing made absolute): UTF-8 file names
// here, UTF-16 on Windows.
std::filesystem::path text_path(QStringView text);

}  // namespace morvu_uploader_gui
