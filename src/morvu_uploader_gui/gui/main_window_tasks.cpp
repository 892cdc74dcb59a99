// The task buttons. Until the background tasks exist, each handler asks its questions and
// then starts nothing.

#include "morvu_uploader_gui/gui/main_window.h"

namespace morvu_uploader_gui::gui {

void MainWindow::_on_install_browser() {
    // On Yes the task "install-browser" starts here.
    _confirm_action(QStringLiteral("ブラウザのインストール"));
}

void MainWindow::_on_create_state() {
    // On Yes the task "create-state" starts here.
    _confirm_action(QStringLiteral("ログイン情報の作成"));
}

void MainWindow::_on_run() {
    if (!_validate_inputs({.show_success_dialog = false})) return;
    // On Yes the task "run" starts here.
    _confirm_action(QStringLiteral("投稿の開始"));
}

void MainWindow::_on_stop() {
    if (!_thread || !_worker) {
        _append_log(QStringLiteral("実行中タスクがないため停止対象がありません。"));
        return;
    }
    if (_active_task_name != QStringLiteral("run")) {
        _append_log(QStringLiteral("この操作では停止できません。"));
        return;
    }
}

}  // namespace morvu_uploader_gui::gui
