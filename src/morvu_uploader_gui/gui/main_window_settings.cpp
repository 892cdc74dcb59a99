// The seven inputs and the settings record: pickers, reading and writing the inputs, the
// auto-save and the reset.

#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/gui/main_window.h"
#include "morvu_uploader_gui/gui/message_box.h"
#include "morvu_uploader_gui/logging_utils.h"
#include "morvu_uploader_gui/path_text.h"
#include "morvu_uploader_gui/text_rules.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>

#include <exception>

namespace morvu_uploader_gui::gui {

using settings::AppSettings;
using text_rules::trim;

// Opens the dialog at the field's trimmed text, so a path typed with stray spaces still opens
// there. A cancelled dialog answers an empty string, and the field then keeps its text.
void MainWindow::_pick_dir(QLineEdit* target, const QString& title) {
    const QString chosen = QFileDialog::getExistingDirectory(this, title, trim(target->text()));
    if (!chosen.isEmpty()) target->setText(chosen);
}

// As _pick_dir, but for one existing file; cancelling leaves the field as it was.
void MainWindow::_pick_file(QLineEdit* target, const QString& title) {
    const QString chosen = QFileDialog::getOpenFileName(this, title, trim(target->text()));
    if (!chosen.isEmpty()) target->setText(chosen);
}

// Reads the seven inputs back into one record. The four paths are trimmed, so spaces around a
// typed path are never saved.
AppSettings MainWindow::_collect_settings() const {
    return {
        .images_dir = trim(_images_dir->text()),
        .csv_path = trim(_csv_path->text()),
        .state_path = trim(_state_path->text()),
        .runtime_dir = trim(_runtime_dir->text()),
        .sleep_value = _sleep_value->value(),
        .headless = _headless->isChecked(),
        .dry_run = _dry_run->isChecked(),
    };
}

// Fills the widgets one by one. _on_reset_settings holds auto-save off around this call, so no
// half-applied record is saved in between.
void MainWindow::_apply_settings(const AppSettings& settings) {
    _images_dir->setText(settings.images_dir);
    _csv_path->setText(settings.csv_path);
    _state_path->setText(settings.state_path);
    _runtime_dir->setText(settings.runtime_dir);
    _sleep_value->setValue(settings.sleep_value);
    _headless->setChecked(settings.headless);
    _dry_run->setChecked(settings.dry_run);
}

// While the flag is set, nothing is saved. Otherwise the whole record is read from the widgets and
// saved, and a repeated failure is kept out of the log.
void MainWindow::_auto_save_settings() {
    if (_suspend_auto_save) return;
    _save_settings_reporting_failure(_collect_settings());
}

void MainWindow::_on_reset_settings() {
    if (!_confirm_action(QStringLiteral("設定の初期化"))) return;
    _suspend_auto_save = true;
    _apply_settings(settings::default_settings());
    _suspend_auto_save = false;
    // A reset that could not be saved says so every time, and does not claim to be done.
    if (!_save_settings_reporting_failure(_collect_settings(), {.report_repeated_failure = true})) return;
    _append_log(QStringLiteral("設定を初期化しました。"));
    show_message_box(this, QMessageBox::Information, QStringLiteral("設定の初期化"),
                     QStringLiteral("設定の初期化が完了しました。"));
}

// Logs once per run of failures. The first failure sets _settings_save_failing and writes the log
// line and the error record. Later failures return false quietly unless the caller asks otherwise.
// The first success after them clears the flag and logs where the settings went. Example: fail,
// fail, succeed gives one error line, then nothing, then one saved line.
bool MainWindow::_save_settings_reporting_failure(const AppSettings& settings, const SaveReportOptions& options) {
    // Built only when a line needs it.
    const auto file_text = [] { return path_text(settings::settings_location()); };
    try {
        settings::save_settings(settings);
    } catch (const std::exception& error) {
        if (_settings_save_failing && !options.report_repeated_failure) return false;
        _settings_save_failing = true;
        const QString file = file_text();
        _append_log(QStringLiteral("設定を保存できませんでした（") + file + QStringLiteral("）: ") +
                    errors::error_text(error));
        logging_utils::log_error(QStringLiteral("設定の保存に失敗しました: %s: %s"), file, error);
        return false;
    }
    if (_settings_save_failing) {
        _settings_save_failing = false;
        _append_log(QStringLiteral("設定を保存しました（") + file_text() + QStringLiteral("）。"));
    }
    return true;
}

}  // namespace morvu_uploader_gui::gui
