/*
 * Builds a test's own copy of an installed program's folder. The constructor copies the program
 * into app/bin, and the with_ methods, chained through the returned reference, add the form, the
 * log configuration or the driver link under bin_dir, at the paths that form_file() and
 * log_config_file() compute. Shipped files come from the source tree, and a missing one throws.
 */
#include "support/app_tree.h"

#include "support/test_files.h"

#include <QString>

#include <stdexcept>

namespace test_support {

namespace fs = std::filesystem;

namespace {

QByteArray read_shipped(const fs::path& file) {
    // Checked before reading, so that a missing shipped file fails with its path in the message.
    if (!fs::is_regular_file(file)) throw std::runtime_error("missing shipped file: " + file.string());
    return read_bytes(file);
}

}  // namespace

fs::path shipped_form_file() { return MORVU_SHIPPED_FORM; }

fs::path shipped_log_config_file() { return MORVU_SHIPPED_LOG_CONFIG; }

AppTree::AppTree(const fs::path& root, const fs::path& program)
    : app_dir(root / "app"), bin_dir(app_dir / "bin"), program(bin_dir / program.filename()) {
    fs::create_directories(bin_dir);
    // With default options copy_file throws if the destination already exists, so each AppTree
    // needs a fresh root.
    fs::copy_file(program, this->program);
}

// Where the program looks for them: app_folders::package_dir() and playwright::driver_dir().
fs::path AppTree::form_file() const { return bin_dir / "morvu_uploader_gui" / "gui" / "main_window.ui"; }

fs::path AppTree::log_config_file() const { return bin_dir / "morvu_uploader_gui" / "logging.ini"; }

AppTree& AppTree::with_form() { return with_form(read_shipped(shipped_form_file())); }

AppTree& AppTree::with_form(const QByteArray& form) {
    write_file(form_file(), form);
    return *this;
}

AppTree& AppTree::with_log_config(const QByteArray& ini) {
    write_file(log_config_file(), ini);
    return *this;
}

AppTree& AppTree::with_shipped_log_config() { return with_log_config(read_shipped(shipped_log_config_file())); }

AppTree& AppTree::with_driver() {
    const fs::path package = bin_dir / "playwright" / "driver" / "package";
    fs::create_directories(package.parent_path());
    // The parent folders must exist first, and the link itself must not exist yet, so this runs
    // once per tree.
    fs::create_directory_symlink(MORVU_DRIVER_PACKAGE, package);
    return *this;
}

QStringList AppTree::log_records() const {
    // SkipEmptyParts drops the empty piece after the final newline, so "INFO|a\n" gives one
    // record.
    return QString::fromUtf8(read_bytes(log_file())).split(u'\n', Qt::SkipEmptyParts);
}

}  // namespace test_support
