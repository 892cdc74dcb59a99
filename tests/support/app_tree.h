#pragma once
// An application tree of a test's own, laid out as an installed program's folder as far as the
// test needs it: a copy of the program in <root>/app/bin and, on request, the window's form,
// a log configuration and the driver beside it. What the program writes beside its executable
// (settings, log) then stays in the test's folder.

#include <QByteArray>
#include <QStringList>

#include <filesystem>

namespace test_support {

// Every record of the package logger at INFO and above, as "LEVEL|message", into
// <application folder>/log/app.log.
inline const QByteArray kRecordsLogConfig =
    "[logger]\nlevel = INFO\nhandlers = app_file\n\n"
    "[handler_app_file]\ntype = file\npath = %(log_file)s\nformat = %(levelname)s|%(message)s\n";

// The files the program ships beside its executable, in the source tree.
std::filesystem::path shipped_form_file();
std::filesystem::path shipped_log_config_file();

class AppTree {
public:
    // <root>/app/bin/<program's name>, a copy of `program`.
    AppTree(const std::filesystem::path& root, const std::filesystem::path& program);

    // The shipped form, or `form`, as bin/morvu_uploader_gui/gui/main_window.ui.
    AppTree& with_form();
    AppTree& with_form(const QByteArray& form);
    // `ini` (by default kRecordsLogConfig), or the shipped one, as bin/morvu_uploader_gui/logging.ini.
    AppTree& with_log_config(const QByteArray& ini = kRecordsLogConfig);
    AppTree& with_shipped_log_config();
    // The pinned driver package as bin/playwright/driver/package (a link: the driver is large).
    AppTree& with_driver();

    std::filesystem::path form_file() const;
    std::filesystem::path log_config_file() const;
    // <application folder>/log/app.log, where the program's log goes by default.
    std::filesystem::path log_file() const { return app_dir / "log" / "app.log"; }
    // The lines of log_file(); none when it does not exist.
    QStringList log_records() const;

    std::filesystem::path app_dir;
    std::filesystem::path bin_dir;
    std::filesystem::path program;
};

}  // namespace test_support
