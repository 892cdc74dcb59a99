#include "support/browser_runtime.h"

#include "playwright/driver_location.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace morvu_test {

std::filesystem::path driver_package() { return playwright::driver_dir() / "package"; }

std::string browser_revision(const std::string& name) {
    const std::filesystem::path file = driver_package() / "browsers.json";
    QFile json(QString::fromStdString(file.string()));
    if (!json.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + file.string());
    const QJsonArray browsers = QJsonDocument::fromJson(json.readAll()).object().value("browsers").toArray();
    for (const auto& entry : browsers) {
        const QJsonObject browser = entry.toObject();
        if (browser.value("name").toString().toStdString() == name) return browser.value("revision").toString().toStdString();
    }
    throw std::runtime_error(name + " is not listed in " + file.string());
}

namespace {

void link_binary(const std::filesystem::path& link) {
    std::filesystem::create_directories(link.parent_path());
    std::error_code ec;
    if (std::filesystem::is_symlink(link, ec) || std::filesystem::exists(link, ec)) return;
    std::filesystem::create_symlink(kSystemChromium, link);
}

void mark_complete(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "INSTALLATION_COMPLETE").flush();
}

}  // namespace

std::filesystem::path make_browser_runtime(const std::filesystem::path& runtime_dir) {
    const std::filesystem::path browsers = runtime_dir / "ms-playwright";
    const auto chromium = browsers / ("chromium-" + browser_revision("chromium"));
    const auto shell = browsers / ("chromium_headless_shell-" + browser_revision("chromium-headless-shell"));
    const auto ffmpeg = browsers / ("ffmpeg-" + browser_revision("ffmpeg"));
    link_binary(chromium / "chrome-linux64" / "chrome");
    link_binary(shell / "chrome-headless-shell-linux64" / "chrome-headless-shell");
    mark_complete(chromium);
    mark_complete(shell);
    mark_complete(ffmpeg);
    return browsers;
}

void use_browsers_path(const std::filesystem::path& browsers_path) {
    ::setenv("PLAYWRIGHT_BROWSERS_PATH", browsers_path.c_str(), 1);
}

}  // namespace morvu_test
