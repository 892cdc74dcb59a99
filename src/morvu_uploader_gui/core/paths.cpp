#include "morvu_uploader_gui/core/paths.h"

#include <QDir>
#include <QFile>

namespace fs = std::filesystem;

namespace morvu_uploader_gui::core::paths {

fs::path to_path(QStringView text) {
#ifdef _WIN32
    return fs::path(text.toString().toStdWString());
#else
    return fs::path(QFile::encodeName(text.toString()).toStdString());
#endif
}

QString native_text(const fs::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(fs::path(path).make_preferred().native());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

namespace {

bool is_separator(QChar ch) {
#ifdef _WIN32
    return ch == u'/' || ch == u'\\';
#else
    return ch == u'/';
#endif
}

bool names_nothing(const fs::path& path) {
    return path.empty() || path.native().find(fs::path::value_type{0}) != fs::path::string_type::npos;
}

}  // namespace

fs::path expand_and_resolve(QStringView text) {
    fs::path path;
    if (text.startsWith(u'~') && (text.size() == 1 || is_separator(text[1]))) {
        // Joined as text: "~//x" stays below the home folder.
        QString home = QDir::homePath();
        while (!home.isEmpty() && is_separator(home.back())) home.chop(1);
        QString expanded = home + text.sliced(1).toString();
        path = to_path(expanded.isEmpty() ? QStringLiteral("/") : expanded);
    } else {
        path = to_path(text);
    }
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) absolute = path;
    // A path the file system cannot look up (a loop of links, no permission on a parent)
    // still gets its normal form.
    fs::path resolved = fs::weakly_canonical(absolute, error);
    if (error) resolved = absolute.lexically_normal();
    if (resolved.has_relative_path() && !resolved.has_filename()) resolved = resolved.parent_path();
    return resolved;
}

bool exists(const fs::path& path) noexcept {
    if (names_nothing(path)) return false;
    std::error_code error;
    return fs::exists(path, error);
}

bool is_directory(const fs::path& path) noexcept {
    if (names_nothing(path)) return false;
    std::error_code error;
    return fs::is_directory(path, error);
}

}  // namespace morvu_uploader_gui::core::paths
