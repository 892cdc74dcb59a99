/*
 * Turns typed path texts into the program's path forms and reports what lies at a path.
 * expand_home finds home folders in the environment or, on POSIX, in the password database, and
 * normal_form tidies separators lexically. expand_and_resolve chains expansion, the absolute form
 * and link resolution. entry_at and FolderLookup stat a path; FolderLookup works relative to a
 * folder descriptor opened once, so each name lookup skips the folder's own components. Any
 * failure to look reads as EntryKind::none, not as an error.
 */
#include "morvu_uploader_gui/paths.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <map>
#include <vector>

#ifdef _WIN32
#include "platform/real_path.h"
#else
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace morvu_uploader_gui::paths {

namespace {

#ifdef _WIN32
constexpr QChar kSeparator = u'\\';
bool is_separator(QChar ch) { return ch == u'\\' || ch == u'/'; }
#else
constexpr QChar kSeparator = u'/';
bool is_separator(QChar ch) { return ch == u'/'; }
#endif

// ---------------------------------------------------------------------------------------------
// Home folders

#ifdef _WIN32
QString current_user_home() {
    QString home = qEnvironmentVariable("USERPROFILE");
    if (home.isEmpty()) {
        const QString path = qEnvironmentVariable("HOMEPATH");
        if (!path.isEmpty()) home = qEnvironmentVariable("HOMEDRIVE") + path;
    }
    return home;
}

// Another user's profile lies beside the current user's.
QString user_home(const QString& user) {
    const QString home = current_user_home();
    // The current user's name, compared without case, gets the current home; any other name takes
    // the current home's parent folder, so C:\Users\me with user "other" gives C:\Users\other.
    if (home.isEmpty() || user.compare(qEnvironmentVariable("USERNAME"), Qt::CaseInsensitive) == 0) return home;
    qsizetype cut = home.size();
    while (cut > 0 && !is_separator(home[cut - 1])) --cut;
    // A home with no separator at all leaves no parent to build on, so the result is empty.
    return cut == 0 ? QString() : home.left(cut) + user;
}
#else
QString passwd_home(const char* name) {
    // A fixed 16 KiB buffer holds the entry's strings; an entry that needs more makes the call
    // fail, which yields an empty home.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A null name looks up the current user by uid.
    const int rc = name ? getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found)
                        : getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc != 0 || !found || !found->pw_dir) return {};
    return QFile::decodeName(found->pw_dir);
}

QString current_user_home() {
    const QString home = qEnvironmentVariable("HOME");
    // $HOME wins whenever it is set and not empty, even if the password database says otherwise.
    return home.isEmpty() ? passwd_home(nullptr) : home;
}

QString user_home(const QString& user) {
    // A name with a NUL in it would be looked up as its first part.
    if (user.contains(QChar(u'\0'))) return {};
    return passwd_home(QFile::encodeName(user).constData());
}
#endif

// ---------------------------------------------------------------------------------------------
// Normal form

// The leading part of a path that is no component: "/" here; on Windows a drive ("C:"),
// a share ("\\server\share") and the separator after either.
qsizetype root_length(QStringView path) {
    // For example "\\server\share\dir" gives 15 (through "\\server\share\"), "C:\x" gives 3, "C:x"
    // gives 2, "/a" gives 1 and "a" gives 0.
    qsizetype i = 0;
#ifdef _WIN32
    if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
        i = 2;
        for (int parts = 0; parts < 2 && i < path.size(); ++parts) {
            while (i < path.size() && !is_separator(path[i])) ++i;
            if (parts == 0 && i < path.size()) ++i;
        }
    } else if (path.size() >= 2 && path[1] == u':') {
        i = 2;
    }
#endif
    if (i < path.size() && is_separator(path[i])) ++i;
    return i;
}

// ---------------------------------------------------------------------------------------------
// Links

#ifndef _WIN32
// Resolves the links of an absolute path one component at a time, as realpath does for the
// part that exists. A link met again while it is still being resolved is a loop: the rest
// is then left as it stands.
class LinkWalk {
public:
    fs::path resolve(const fs::path& absolute) { return join(fs::path(), absolute); }

private:
    // Far more links than any real path crosses: beyond it, the rest is left as it stands.
    static constexpr std::size_t kMaxLinks = 1000;

    // Appends `rest` to `path` one component at a time; an absolute rest, such as a link's
    // absolute target, restarts from its root. ".." drops the last component already resolved, so
    // it acts after the links before it are followed.
    fs::path join(fs::path path, const fs::path& rest) {
        if (rest.has_root_directory()) path = rest.root_path();
        const fs::path relative = rest.relative_path();
        const std::vector<fs::path> names(relative.begin(), relative.end());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const fs::path& name = names[i];
            if (name.empty() || name == ".") continue;
            if (name == "..") {
                if (path.has_relative_path()) path = path.parent_path();
                continue;
            }
            fs::path next = path / name;
            std::error_code error;
            const bool is_link = fs::is_symlink(fs::symlink_status(next, error));
            fs::path target = is_link ? fs::read_symlink(next, error) : fs::path();
            // A component that is not a link, is missing, or cannot be read is appended as it
            // stands.
            if (!is_link || error) {
                path = std::move(next);
                continue;
            }
            // A link already resolved is replaced by its stored result. One stored as nullopt is
            // still being resolved higher up the recursion, so meeting it again is a loop.
            const auto known = seen_.find(next.native());
            if (known != seen_.end() && known->second) {
                path = *known->second;
                continue;
            }
            // On a loop, or once 1000 links are recorded, the link itself and the remaining names
            // are appended unresolved. looped_ then makes every caller up the recursion do the
            // same.
            if (known != seen_.end() || seen_.size() >= kMaxLinks) {
                looped_ = true;
                return with_rest(std::move(next), names, i + 1);
            }
            seen_[next.native()] = std::nullopt;
            // The target is resolved against the folder that holds the link, because `path` does
            // not yet include the link's own name.
            path = join(std::move(path), target);
            if (looped_) return with_rest(std::move(path), names, i + 1);
            seen_[next.native()] = path;
        }
        return path;
    }

    static fs::path with_rest(fs::path path, const std::vector<fs::path>& names, std::size_t from) {
        for (std::size_t i = from; i < names.size(); ++i) path /= names[i];
        return path;
    }

    // Keyed by the unresolved link path; nullopt marks a link whose resolution is in progress.
    std::map<fs::path::string_type, std::optional<fs::path>> seen_;
    bool looped_ = false;
};
#endif

fs::path resolve_links(const fs::path& absolute) {
#ifdef _WIN32
    // The platform's realpath takes ".." lexically first, then follows the links and
    // junctions of the part that exists.
    try {
        return platform::weakly_real_path(absolute.lexically_normal());
    } catch (const fs::filesystem_error&) {
        return absolute;
    }
#else
    return LinkWalk().resolve(absolute);
#endif
}

// An empty path, or one with an embedded NUL, cannot name a file, so the lookups treat it as
// nothing there.
bool names_nothing(const fs::path::string_type& native) {
    return native.empty() || native.find(fs::path::value_type{0}) != fs::path::string_type::npos;
}

}  // namespace

std::optional<QString> expand_home(QStringView text) {
    if (!text.startsWith(u'~')) return text.toString();
    qsizetype end = 1;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const QString user = text.sliced(1, end - 1).toString();
    // "~" alone means the current user; "~name" means the user "name".
    QString home = user.isEmpty() ? current_user_home() : user_home(user);
    if (home.isEmpty()) return std::nullopt;
    while (home.size() > 1 && is_separator(home.back())) home.chop(1);
    const QStringView rest = text.sliced(end);
    if (home.size() == 1 && is_separator(home[0])) return rest.isEmpty() ? home : rest.toString();
    return home + rest.toString();
}

QString normal_form(QStringView text) {
    const qsizetype root_end = root_length(text);
    QString root = text.left(root_end).toString();
#ifdef _WIN32
    root.replace(u'/', u'\\');
#endif
    QStringList parts;
    qsizetype start = root_end;
    // Runs one past the end so that the last part is closed too. Empty parts, from repeated or
    // trailing separators, and "." are dropped. Here "a//./b/" gives "a/b", "/" gives "/", and
    // both "" and "./" give ".".
    for (qsizetype i = root_end; i <= text.size(); ++i) {
        if (i == text.size() || is_separator(text[i])) {
            const QStringView part = text.sliced(start, i - start);
            if (!part.isEmpty() && part != u".") parts.append(part.toString());
            start = i + 1;
        }
    }
    const QString normal = root + parts.join(kSeparator);
    return normal.isEmpty() ? QStringLiteral(".") : normal;
}

bool names_json_file(const fs::path& path) {
    const QString name = path_text(path.filename());
    const qsizetype dot = name.lastIndexOf(u'.');
    // The dot must not be the first character and must sit exactly five from the end: "a.json"
    // passes, while ".json" and "a.jsonx" fail.
    if (dot <= 0 || dot != name.size() - 5) return false;
    // ASCII letters only: Unicode case folding would take ".jſon" (long s) for ".json".
    for (int i = 0; i < 4; ++i) {
        char16_t ch = name[dot + 1 + i].unicode();
        if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
        if (ch != u"json"[i]) return false;
    }
    return true;
}

fs::path state_folder(const fs::path& path) {
    if (!names_json_file(path)) return path;
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

fs::path expand_and_resolve(QStringView text) {
    const std::optional<QString> expanded = expand_home(text);
    // When no home folder is found, the text is used with its tilde as it stands.
    const fs::path path = expanded ? text_path(*expanded) : text_path(text);
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    // If making the path absolute fails, the relative path goes on unchanged.
    if (error) absolute = path;
    fs::path resolved = resolve_links(absolute).lexically_normal();
    // A trailing separator survives lexically_normal as an empty last component and is removed
    // here. A bare root such as "/" has no relative path and is kept.
    if (resolved.has_relative_path() && !resolved.has_filename()) resolved = resolved.parent_path();
    return resolved;
}

fs::path::string_type join_native(const fs::path& folder, QStringView name) {
#ifdef _WIN32
    return (folder / text_path(name)).native();
#else
    // What operator/ does on POSIX, as one string.
    const QByteArray bytes = name.toUtf8();
    std::string joined;
    // An absolute name replaces the folder, as operator/ does; otherwise one '/' is added only
    // when the folder does not already end in one. "/data" or "/data/" with "x.csv" give
    // "/data/x.csv", while "/x.csv" stays "/x.csv".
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

#ifndef _WIN32
Entry entry_of(const struct stat& info) {
    // Only a regular file carries a size; folders and other kinds report 0.
    if (S_ISREG(info.st_mode)) return {EntryKind::regular_file, static_cast<std::uintmax_t>(info.st_size)};
    return {S_ISDIR(info.st_mode) ? EntryKind::folder : EntryKind::other, 0};
}
#endif

Entry entry_at_native(const fs::path::string_type& native) noexcept {
    if (names_nothing(native)) return {};
#ifdef _WIN32
    std::error_code error;
    const fs::path path(native);
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) return {};
    if (fs::is_regular_file(status)) {
        const std::uintmax_t size = fs::file_size(path, error);
        return {EntryKind::regular_file, error ? 0 : size};
    }
    return {fs::is_directory(status) ? EntryKind::folder : EntryKind::other, 0};
#else
    struct stat info;
    // stat follows links, and any failure counts as nothing there.
    if (::stat(native.c_str(), &info) != 0) return {};
    return entry_of(info);
#endif
}

}  // namespace

Entry entry_at(const fs::path& path) noexcept { return entry_at_native(path.native()); }

bool exists(const fs::path& path) noexcept { return entry_at(path).kind != EntryKind::none; }

bool is_directory(const fs::path& path) noexcept { return entry_at(path).kind == EntryKind::folder; }

FolderLookup::FolderLookup(fs::path folder) : folder_(std::move(folder)) {
#ifndef _WIN32
#ifdef O_PATH
    // O_PATH, where it exists, opens the folder only as a base for lookups. O_DIRECTORY makes
    // opening anything but a folder fail, which leaves fd_ at -1 so lookups go through the joined
    // path.
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    // A path that names nothing is never opened, so its lookups also take the joined-path route.
    if (!names_nothing(folder_.native())) fd_ = ::open(folder_.c_str(), kFlags);
#endif
}

FolderLookup::~FolderLookup() {
#ifndef _WIN32
    if (fd_ >= 0) ::close(fd_);
#endif
}

Entry FolderLookup::entry_at(QStringView name) const {
#ifndef _WIN32
    if (fd_ >= 0) {
        // A NUL would end the name early: no file has it.
        if (name.contains(QChar(u'\0'))) return {};
        // The same bytes as the joined path's last part (text_path's encoding); an empty name
        // is the folder itself, as the joined "folder/" is. The usual ASCII name is copied as
        // it is, without a converted copy on the heap for every row.
        char ascii[256];
        QByteArray converted;
        const char* bytes = ".";
        if (!name.isEmpty()) {
            // A name of fewer than 256 ASCII characters is copied into the stack buffer, with room
            // for its terminating NUL; any other name is converted to UTF-8 on the heap.
            if (name.size() < qsizetype{sizeof ascii} &&
                std::all_of(name.begin(), name.end(), [](QChar ch) { return ch.unicode() < 0x80; })) {
                std::transform(name.begin(), name.end(), ascii, [](QChar ch) { return static_cast<char>(ch.unicode()); });
                ascii[name.size()] = '\0';
                bytes = ascii;
            } else {
                converted = name.toUtf8();
                bytes = converted.constData();
            }
        }
        struct stat info;
        // With flags 0, fstatat follows links and resolves a relative name from the open folder;
        // an absolute name ignores the descriptor, as join_native lets it stand alone.
        if (::fstatat(fd_, bytes, &info, 0) != 0) return {};
        return entry_of(info);
    }
#endif
    // Without an open folder the lookup joins the name to the folder's path text and stats the
    // result.
    return entry_at_native(join_native(folder_, name));
}

}  // namespace morvu_uploader_gui::paths
