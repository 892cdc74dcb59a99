#include "morvu_uploader_gui/core/paths.h"

#include <QDir>
#include <QStringDecoder>

namespace fs = std::filesystem;

namespace morvu_uploader_gui::core::paths {

// File names on POSIX are UTF-8 bytes here (Qt 6 takes the local 8-bit encoding to be UTF-8).
fs::path to_path(QStringView text) {
#ifdef _WIN32
    return fs::path(text.toString().toStdWString());
#else
    const QByteArray bytes = text.toUtf8();
    return fs::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
#endif
}

fs::path join(const fs::path& folder, QStringView name) {
#ifdef _WIN32
    return folder / to_path(name);
#else
    // What operator/ does on POSIX, built as one string: the join runs once per CSV row.
    const QByteArray bytes = name.toUtf8();
    std::string joined;
    if (!bytes.startsWith('/')) {
        joined.reserve(folder.native().size() + 1 + static_cast<std::size_t>(bytes.size()));
        joined = folder.native();
        if (!joined.empty() && joined.back() != '/') joined += '/';
    }
    joined.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return fs::path(std::move(joined));
#endif
}

QString native_text(const fs::path& path) {
#ifdef _WIN32
    return QString::fromStdWString(fs::path(path).make_preferred().native());
#else
    // A leading U+FEFF is part of the name.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(path.native().data(), static_cast<qsizetype>(path.native().size())));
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
