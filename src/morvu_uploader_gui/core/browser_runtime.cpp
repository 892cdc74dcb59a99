// The browser folder inside the runtime folder, and installing Chromium into it with the
// pinned driver's own installer.

#include "morvu_uploader_gui/paths.h"
#include "morvu_uploader_gui/core/browser_runtime.h"
#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/text_rules.h"
#include "platform/console_window.h"
#include "playwright/driver_location.h"

#include <QByteArray>
#include <QProcess>

#include <stdexcept>

#ifdef _WIN32
#include <stdlib.h>
#endif

namespace morvu_uploader_gui::core::use_cases {

using errors::ErrorOptions;
using errors::KeruSystemError;
using errors::ValidationError;
namespace fs = std::filesystem;

fs::path browser_folder(const QString& runtime_dir) { return paths::expand_and_resolve(runtime_dir) / "ms-playwright"; }

void point_browser_library_at(const QString& browser_path) {
    constexpr const char* name = "PLAYWRIGHT_BROWSERS_PATH";
#ifdef _WIN32
    // As UTF-16: qputenv goes through the ANSI code page, which turns every character outside
    // it into '?' (the installer and the driver would look in another folder).
    if (qEnvironmentVariableIsSet(name) && qEnvironmentVariable(name) == browser_path) return;
    _wputenv_s(L"PLAYWRIGHT_BROWSERS_PATH", reinterpret_cast<const wchar_t*>(browser_path.utf16()));
#else
    const QByteArray value = browser_path.toLocal8Bit();
    if (qEnvironmentVariableIsSet(name) && qgetenv(name) == value) return;
    qputenv(name, value);
#endif
}

QString _set_playwright_runtime(const QString& runtime_dir) {
    const fs::path browser_path = browser_folder(runtime_dir);
    fs::create_directories(browser_path);
    const QString text = path_text(browser_path);
    point_browser_library_at(text);
    return text;
}

bool _is_chromium_installed(const fs::path& browser_path) {
    std::error_code ec;
    fs::directory_iterator it(browser_path, ec);
    if (ec) return false;
    for (const fs::directory_entry& entry : it) {
        const QString name = QString::fromStdU16String(entry.path().filename().u16string());
        if (name.startsWith(QStringLiteral("chromium-"), Qt::CaseInsensitive) && entry.is_directory(ec)) return true;
    }
    return false;
}

namespace detail {

InstallerCommand playwright_installer() {
    return {playwright::node_executable(), {QString::fromStdU16String(playwright::driver_cli().u16string())}};
}

namespace {

// Runs "<installer> install chromium" and returns its exit status; the output is not shown.
int run_installer(const InstallerCommand& installer) {
    QProcess process;
    process.setProgram(QString::fromStdU16String(installer.program.u16string()));
    process.setArguments(installer.leading_arguments + QStringList{QStringLiteral("install"), QStringLiteral("chromium")});
    // Started now, so it inherits PLAYWRIGHT_BROWSERS_PATH as just set.
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
#ifdef _WIN32
    // The installer and every process it starts get no console window.
    process.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* args) { platform::hide_console_window(args->flags, args->startupInfo); });
#endif
    process.start();
    if (!process.waitForStarted(-1)) {
        throw std::runtime_error(
            (QStringLiteral("The browser installer could not be started: ") + process.errorString()).toStdString());
    }
    process.waitForFinished(-1);
    // A crashed installer has no exit status of its own; it is a failure all the same.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

}  // namespace

bool install_browser_using(const QString& runtime_dir, const LogSink& log, const InstallerCommand& installer) {
    require_log_sink(log);  // before the browser folder is created
    if (text_rules::is_blank(runtime_dir)) {
        throw ValidationError(QStringLiteral("runtimeディレクトリが未設定です。"),
                              {.detail = QStringLiteral("runtime_dir is empty"), .code = QStringLiteral("E2001")});
    }
    const QString browser_path = _set_playwright_runtime(runtime_dir);
    log(QStringLiteral("PLAYWRIGHT_BROWSERS_PATH=") + browser_path);
    if (_is_chromium_installed(text_path(browser_path))) {
        log(QStringLiteral("chromium は既にインストール済みです。"));
        return false;
    }
    const int status = run_installer(installer);
    if (status != 0) {
        throw KeruSystemError(QStringLiteral("E2005: chromium インストールに失敗しました (exit=%1)").arg(status),
                              ErrorOptions{.code = QStringLiteral("E2005"),
                                           .cause = std::make_exception_ptr(std::runtime_error(
                                               "installer exited with status " + std::to_string(status)))});
    }
    return true;
}

}  // namespace detail

bool install_browser(const QString& runtime_dir, const LogSink& log) {
    return detail::install_browser_using(runtime_dir, log, detail::playwright_installer());
}

}  // namespace morvu_uploader_gui::core::use_cases
