#pragma once
// The fixture of the window suites: a real MainWindow built from the shipped form in this
// process's own application folder (see gui_test_main.cpp), and what a test reads back: the
// log view, the application log, the settings file and the saves made to it.

#include "gui/window_access.h"
#include "morvu_uploader_gui/gui/main_window.h"
#include "support/test_files.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace gui_test {

// Counts the completed saves of data/settings.json (each one renames a new file over it),
// through inotify: the file system's own record of what the window did.
class SettingsWrites {
public:
    explicit SettingsWrites(const std::filesystem::path& data_dir);
    ~SettingsWrites();
    SettingsWrites(const SettingsWrites&) = delete;
    SettingsWrites& operator=(const SettingsWrites&) = delete;

    // Saves since the last call (or since construction).
    int take();

private:
    int fd_ = -1;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;

    // The application folder of this process: data/, log/ and bin/ with the executable.
    static std::filesystem::path app_dir();
    static std::filesystem::path settings_file() { return app_dir() / "data" / "settings.json"; }

    // With the real pre-run check, or with `csv_check` in its place.
    std::unique_ptr<morvu_uploader_gui::gui::MainWindow> make_window() const;
    std::unique_ptr<morvu_uploader_gui::gui::MainWindow> make_window(
        morvu_uploader_gui::gui::MainWindow::CsvCheck csv_check) const;

    template <typename Widget>
    static Widget* widget(const QWidget& window, const char* name) {
        auto* found = window.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // The log view's lines as shown, and without their "[HH:MM:SS] " stamps (checked here).
    static QStringList log_view_lines(const QWidget& window);
    static QStringList log_view_messages(const QWidget& window);
    // The application log's records since SetUp, as "LEVEL|message".
    static QStringList records();
};

}  // namespace gui_test
