// What stands between a button and its work: the Yes/No question and the pre-run check with
// its report.

#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/gui/long_message_box.h"
#include "morvu_uploader_gui/gui/main_window.h"
#include "morvu_uploader_gui/gui/message_box.h"
#include "morvu_uploader_gui/logging_utils.h"

#include <QMessageBox>

#include <exception>

namespace morvu_uploader_gui::gui {

using logging_utils::log_error;
using logging_utils::log_info;

// The check button's path: a No answer ends it before any input is read, and a check that passes
// is also reported in a dialog, not only in the log view.
void MainWindow::_on_csv_check() {
    if (!_confirm_action(QStringLiteral("事前チェックの実行"))) return;
    _validate_inputs({.show_success_dialog = true});
}

bool MainWindow::_confirm_action(const QString& action_name) {
    const QMessageBox::StandardButton answer = show_message_box(
        this, QMessageBox::Question, action_name + QStringLiteral("の確認"),
        action_name + QStringLiteral("を実行しますか？"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Only an explicit Yes counts; any other answer the box returns is taken as No.
    return answer == QMessageBox::Yes;
}

bool MainWindow::_validate_inputs(const ValidateOptions& options) {
    // The check is given the fields as they stand now, and of them only the paths and the sleep
    // value.
    const settings::AppSettings settings = _collect_settings();
    QStringList problems;
    try {
        problems = _csv_check({
            .csv_path = settings.csv_path,
            .images_dir = settings.images_dir,
            .state_path = settings.state_path,
            .runtime_dir = settings.runtime_dir,
            .sleep_value = settings.sleep_value,
        });
    } catch (const std::exception& error) {
        // The check itself broke down (not a finding): nothing can be said about the inputs,
        // so nothing may start.
        const QString text = errors::error_text(error);
        _append_log(QStringLiteral("CSVチェックを実行できませんでした: ") + text);
        log_error(QStringLiteral("CSVチェックを実行できませんでした: %s"), error);
        show_message_box(this, QMessageBox::Warning, QStringLiteral("CSVチェック"),
                         QStringLiteral("CSVチェックを実行できませんでした。\n") + text);
        return false;
    }

    // A finding blocks the start just as a breakdown does, with false. The log view gets one line
    // per problem; the log file gets a single record joined with " / ".
    if (!problems.isEmpty()) {
        _append_log(QStringLiteral("CSVチェック失敗:"));
        for (const QString& problem : problems) _append_log(QStringLiteral(" - ") + problem);
        log_error(QStringLiteral("CSVチェック失敗: %s"), problems.join(QStringLiteral(" / ")));
        QStringList numbered;
        numbered.reserve(problems.size());
        for (qsizetype i = 0; i < problems.size(); ++i) {
            // Numbering from 1 is only for the box: problems {"a", "b"} become "1. a" and "2. b".
            numbered << QString::number(i + 1) + QStringLiteral(". ") + problems[i];
        }
        // Every problem in the one box, however many: the list scrolls within the screen.
        show_long_warning(this, QStringLiteral("CSVチェック"), numbered.join(u'\n'));
        return false;
    }

    // An empty list means success. The log lines are always written, but the dialog only when the
    // caller asked for it.
    _append_log(QStringLiteral("CSVチェック成功（詳細チェック完了）。"));
    log_info(QStringLiteral("CSVチェック成功。"));
    if (options.show_success_dialog) {
        show_message_box(this, QMessageBox::Information, QStringLiteral("CSVチェック"),
                         QStringLiteral("詳細チェックは成功しました。"));
    }
    return true;
}

}  // namespace morvu_uploader_gui::gui
