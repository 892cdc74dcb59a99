// The status labels, the button states and the time-stamped log view.

#include "morvu_uploader_gui/gui/log_view.h"
#include "morvu_uploader_gui/gui/main_window.h"
#include "morvu_uploader_gui/logging_utils.h"

#include <QLabel>
#include <QPushButton>
#include <QTime>

namespace morvu_uploader_gui::gui {

namespace {

// A count of a payload; absent, or not readable as an integer, it is 0.
qlonglong count_of(const ProgressPayload& payload, const QString& key) {
    // ok stays false when the key is absent or its value does not convert, for instance text such
    // as "12a". Either case shows 0 instead of a partial number.
    bool ok = false;
    const qlonglong value = payload.value(key).toLongLong(&ok);
    return ok ? value : 0;
}

}  // namespace

// This is the state before any progress arrives. It matches what _on_progress shows for an empty
// payload: "0 / 0", "-" and three zeros.
void MainWindow::_reset_status_labels() {
    _progress_label->setText(QStringLiteral("0 / 0"));
    _current_file_label->setText(QStringLiteral("-"));
    _success_count_label->setText(QStringLiteral("0"));
    _error_count_label->setText(QStringLiteral("0"));
    _aborted_count_label->setText(QStringLiteral("0"));
}

void MainWindow::_on_progress(const ProgressPayload& payload) {
    const qlonglong total = count_of(payload, QStringLiteral("total"));
    const qlonglong current = count_of(payload, QStringLiteral("current"));
    // The "-" default applies only when the key is absent; a present but empty value shows as an
    // empty label.
    const QString filename = payload.value(QStringLiteral("filename"), QStringLiteral("-")).toString();
    const qlonglong success = count_of(payload, QStringLiteral("success"));
    const qlonglong error = count_of(payload, QStringLiteral("error"));
    const qlonglong aborted = count_of(payload, QStringLiteral("aborted"));
    const QString status = payload.value(QStringLiteral("status")).toString();

    _progress_label->setText(QString::number(current) + QStringLiteral(" / ") + QString::number(total));
    _current_file_label->setText(filename);
    _success_count_label->setText(QString::number(success));
    _error_count_label->setText(QString::number(error));
    _aborted_count_label->setText(QString::number(aborted));
    using core::use_cases::ProgressStatus;
    using core::use_cases::status_text;
    // Only statuses other than running and ready reach the log view. An empty status never does,
    // so a plain count update adds no line.
    if (!status.isEmpty() && status != status_text(ProgressStatus::running) &&
        status != status_text(ProgressStatus::ready)) {
        _append_log(QStringLiteral("進捗更新: ") + filename + QStringLiteral(" status=") + status);
    }
}

// Stop is set apart from the rest: enabled false with stop_enabled true locks everything else
// while leaving Stop usable. The default options turn Stop off.
void MainWindow::_set_buttons_enabled(bool enabled, const ButtonOptions& options) {
    for (QPushButton* button : _task_buttons) button->setEnabled(enabled);
    _csv_check_btn->setEnabled(enabled);
    _reset_settings_btn->setEnabled(enabled);
    _stop_btn->setEnabled(options.stop_enabled);
}

void MainWindow::_append_log(const QString& message) {
    // At 14:03:07 the message "x" becomes "[14:03:07] x". When the view cuts that line, the
    // message without its stamp goes whole to the application log.
    const QString line = u'[' + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") + message;
    // The view showed only the line's beginning: the whole of it goes to the application log.
    if (!append_log_line(*_log, line)) logging_utils::log_info(QStringLiteral("ログ表示で省略した行の全文: %s"), message);
}

}  // namespace morvu_uploader_gui::gui
