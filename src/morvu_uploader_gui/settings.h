#pragma once
// The application folder and the settings file `settings.json` in its folder `data`.
// Paths are std::filesystem::path; the record's path fields are texts, as the window shows
// them (see path_text.h to convert).

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <optional>

namespace morvu_uploader_gui::settings {

// The seven persistent inputs of the main window, with the record's own defaults.
struct AppSettings {
    QString images_dir;
    QString csv_path;
    QString state_path;
    QString runtime_dir;
    int sleep_value = 3;
    bool headless = false;
    bool dry_run = false;

    bool operator==(const AppSettings&) const = default;
};

// The application folder (app_folders::app_dir): the parent of the folder that really
// holds the running executable, whatever the working folder. Computed afresh on every call;
// creates nothing. Throws std::runtime_error when the executable lies in a root folder.
std::filesystem::path resolve_app_dir();

// The record defaults, except state_path = <application folder>/data and
// runtime_dir = <application folder>/runtime. Creates nothing.
AppSettings default_settings();

// <application folder>/data/settings.json, where the settings are kept. Creates nothing.
std::filesystem::path settings_location();

// settings_location(); creates the folder `data` on every call.
std::filesystem::path settings_path();

// Reads the settings file (`path`, or settings_path() when absent). No file: the default
// settings, and no file is created. Throws on a file that cannot be read, is not strict
// UTF-8, is not JSON (an empty file or a leading byte-order mark included), is not a JSON
// object, or whose sleep_value cannot be converted to an integer.
AppSettings load_settings(const std::optional<std::filesystem::path>& path = std::nullopt);

// Writes the whole record (`path`, or settings_path() when absent), creating missing
// folders. The file is replaced in one step (platform::replace_file), so a failed save
// leaves the previous file intact; a link at the path stays a link. Throws
// std::filesystem::filesystem_error with the system's error.
void save_settings(const AppSettings& settings, const std::optional<std::filesystem::path>& path = std::nullopt);

namespace detail {

// A stored login-state path as it loads (paths.h): leading "~" expanded, normal form, and
// the containing folder when it names a ".json" file. Throws std::runtime_error when the
// tilde names no home folder.
QString login_state_path(const QString& stored);

// The exact bytes save_settings writes: nine lines, CR LF, no final line break.
QByteArray settings_json(const AppSettings& settings);

}  // namespace detail

}  // namespace morvu_uploader_gui::settings
