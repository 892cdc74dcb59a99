/*
 * Turns user-given path texts into absolute, normalised paths and answers existence and folder
 * questions without throwing. expand_and_resolve expands "~", makes the path absolute and resolves
 * links, falling back to lexical normalisation where the file system cannot be asked. exists and
 * is_directory treat an empty or NUL-containing name as nothing there before asking the system.
 */
#include "morvu_uploader_gui/core/paths.h"

#include <QDir>
#include <QStringDecoder>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace morvu_uploader_gui::core::paths {

fs::path::string_type join_native(const fs::path& folder, QStringView name) {
#ifdef _WIN32
    return (folder / text_path(name)).native();
#else
    // What operator/ does on POSIX, as one string.
    const QByteArray bytes = name.toUtf8();
    std::string joined;
    // An absolute name replaces the folder. For example, with folder "/a", the name "/b" gives
    // "/b" and the name "c" gives "/a/c".
    if (!bytes.startsWith('/')) {
        joined.reserve(folder.native().size() + 1 + static_cast<std::size_t>(bytes.size()));
        joined = folder.native();
        if (!joined.empty() && joined.back() != '/') joined += '/';
    }
    joined.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return joined;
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

// An embedded NUL would cut the C string short, so the lookup would test a different name.
bool names_nothing(const fs::path::string_type& native) {
    return native.empty() || native.find(fs::path::value_type{0}) != fs::path::string_type::npos;
}

}  // namespace

fs::path expand_and_resolve(QStringView text) {
    fs::path path;
    if (text.startsWith(u'~') && (text.size() == 1 || is_separator(text[1]))) {
        // Joined as text: "~//x" stays below the home folder.
        QString home = QDir::homePath();
        while (!home.isEmpty() && is_separator(home.back())) home.chop(1);
        QString expanded = home + text.sliced(1).toString();
        // With a home of "/", the chopping leaves it empty, and "~" alone would expand to "". That
        // case falls back to "/".
        path = text_path(expanded.isEmpty() ? QStringLiteral("/") : expanded);
    } else {
        path = text_path(text);
    }
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    // If the path cannot be made absolute, the text is kept as it is.
    if (error) absolute = path;
    // A path the file system cannot look up (a loop of links, no permission on a parent)
    // still gets its normal form.
    fs::path resolved = fs::weakly_canonical(absolute, error);
    if (error) resolved = absolute.lexically_normal();
    // A trailing separator leaves an empty filename. For example, "/a/b/" becomes "/a/b", while
    // the root "/" has no relative part and stays as it is.
    if (resolved.has_relative_path() && !resolved.has_filename()) resolved = resolved.parent_path();
    return resolved;
}

bool exists(const fs::path& path) noexcept { return exists_native(path.native()); }

bool exists_native(const fs::path::string_type& native) noexcept {
    if (names_nothing(native)) return false;
#ifdef _WIN32
    std::error_code error;
    return fs::exists(fs::path(native), error);
#else
    struct stat info;
    // stat follows symbolic links, and any failure counts as absent.
    return ::stat(native.c_str(), &info) == 0;
#endif
}

bool is_directory(const fs::path& path) noexcept {
    if (names_nothing(path.native())) return false;
    std::error_code error;
    return fs::is_directory(path, error);
}

}  // namespace morvu_uploader_gui::core::paths
