// The window's construction: loading the form, fetching its widgets and wiring them.

#include "morvu_uploader_gui/app_folders.h"
#include "morvu_uploader_gui/errors.h"
#include "morvu_uploader_gui/gui/main_window.h"
#include "morvu_uploader_gui/logging_utils.h"
#include "morvu_uploader_gui/path_text.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStringList>
#include <QTextEdit>
#include <QUiLoader>

#include <exception>
#include <memory>
#include <span>
#include <utility>

namespace morvu_uploader_gui::gui {

using errors::KeruSystemError;

namespace {

// The form ships beside the executable, in the package folder's `gui`.
QString form_path() { return path_text(app_folders::package_dir() / "gui" / "main_window.ui"); }

// The text of the exception being handled; call inside a catch block.
QString current_error_text() {
    try {
        throw;
    } catch (const std::exception& error) {
        return errors::error_text(error);
    } catch (...) {
        return QStringLiteral("不明なエラー");
    }
}

// The form names Qt's own widgets only. A default QUiLoader loads every Designer plug-in under
// the library paths when it is built (Qt Quick's among them, which pulls in QtQml): tens of
// milliseconds of each start for widgets the form never uses. The paths are back in place
// before anything else loads a plug-in.
std::unique_ptr<QUiLoader> _make_ui_loader() {
    const QStringList library_paths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    auto loader = std::make_unique<QUiLoader>();
    QCoreApplication::setLibraryPaths(library_paths);
    return loader;
}

}  // namespace

MainWindow::MainWindow(CsvCheck csv_check) : QMainWindow(nullptr), _csv_check(std::move(csv_check)) {
    // The task fields start empty by their initialisers.
    _suspend_auto_save = true;
    _load_ui();
    _connect_signals();
    // The inputs' change signals fire here; with the auto-save suspended nothing is written.
    _apply_settings(settings::load_settings());
    _suspend_auto_save = false;
    _reset_status_labels();
    _set_buttons_enabled(true);
    _append_log(QStringLiteral("MORVU Uploader GUI initialized."));
    logging_utils::log_info(QStringLiteral("メインウィンドウを初期化しました。"));
}

void MainWindow::_load_ui() {
    auto loader_owner = _make_ui_loader();
    QUiLoader& loader = *loader_owner;
    QFile file(form_path());
    QWidget* form = nullptr;
    if (file.open(QIODevice::ReadOnly)) form = loader.load(&file, this);
    if (!form) {
        throw KeruSystemError(QStringLiteral("E1001: UIファイルの読み込みに失敗しました。"),
                              {.code = QStringLiteral("E1001")});
    }
    _ui = form;
    setCentralWidget(_ui);
    setWindowTitle(QStringLiteral("MORVU Uploader"));

    _images_dir = _require<QLineEdit>(QStringLiteral("imagesDirLineEdit"));
    _csv_path = _require<QLineEdit>(QStringLiteral("csvPathLineEdit"));
    _state_path = _require<QLineEdit>(QStringLiteral("statePathLineEdit"));
    _runtime_dir = _require<QLineEdit>(QStringLiteral("runtimeDirLineEdit"));
    _sleep_value = _require<QSpinBox>(QStringLiteral("sleepValueSpinBox"));
    _headless = _require<QCheckBox>(QStringLiteral("headlessCheckBox"));
    _dry_run = _require<QCheckBox>(QStringLiteral("dryRunCheckBox"));
    _images_btn = _require<QPushButton>(QStringLiteral("imagesDirButton"));
    _csv_btn = _require<QPushButton>(QStringLiteral("csvPathButton"));
    _state_btn = _require<QPushButton>(QStringLiteral("statePathButton"));
    _runtime_btn = _require<QPushButton>(QStringLiteral("runtimeDirButton"));
    for (const Task& task : window_tasks()) {
        _task_buttons.push_back(_require<QPushButton>(QString::fromLatin1(task.button)));
    }
    _stop_btn = _require<QPushButton>(QStringLiteral("stopButton"));
    _csv_check_btn = _require<QPushButton>(QStringLiteral("csvCheckButton"));
    _reset_settings_btn = _require<QPushButton>(QStringLiteral("resetSettingsButton"));
    _progress_label = _require<QLabel>(QStringLiteral("progressLabel"));
    _current_file_label = _require<QLabel>(QStringLiteral("currentFileLabel"));
    _success_count_label = _require<QLabel>(QStringLiteral("successCountLabel"));
    _error_count_label = _require<QLabel>(QStringLiteral("errorCountLabel"));
    _aborted_count_label = _require<QLabel>(QStringLiteral("abortedCountLabel"));
    _log = _require<QTextEdit>(QStringLiteral("logTextEdit"));
    // The labels show what a task reports (the current file is a CSV cell): never as markup.
    for (QLabel* label :
         {_progress_label, _current_file_label, _success_count_label, _error_count_label, _aborted_count_label}) {
        label->setTextFormat(Qt::PlainText);
    }
}

template <typename Widget>
Widget* MainWindow::_require(const QString& name) {
    // Searches every level below the form's root, the root itself excluded.
    Widget* widget = _ui->findChild<Widget*>(name);
    if (!widget) {
        throw KeruSystemError(QStringLiteral("E1002: 必須UI要素が見つかりません: ") + name,
                              {.code = QStringLiteral("E1002")});
    }
    return widget;
}

void MainWindow::_connect_signals() {
    using Handler = void (MainWindow::*)();
    using Picker = void (MainWindow::*)(QLineEdit*, const QString&);
    const auto handler = [this](Handler method) {
        return [this, method] { _run_handler([this, method] { (this->*method)(); }); };
    };
    const auto picker = [this](Picker pick, QLineEdit* target, const QString& title) {
        return [this, pick, target, title] { _run_handler([&] { (this->*pick)(target, title); }); };
    };

    connect(_images_btn, &QPushButton::clicked, this,
            picker(&MainWindow::_pick_dir, _images_dir, QStringLiteral("画像フォルダを選択")));
    connect(_csv_btn, &QPushButton::clicked, this, picker(&MainWindow::_pick_file, _csv_path, QStringLiteral("CSVを選択")));
    connect(_state_btn, &QPushButton::clicked, this,
            picker(&MainWindow::_pick_dir, _state_path, QStringLiteral("ログイン情報保存先フォルダを選択")));
    connect(_runtime_btn, &QPushButton::clicked, this,
            picker(&MainWindow::_pick_dir, _runtime_dir, QStringLiteral("ブラウザ保存先フォルダを選択")));
    connect(_csv_check_btn, &QPushButton::clicked, this, handler(&MainWindow::_on_csv_check));
    connect(_reset_settings_btn, &QPushButton::clicked, this, handler(&MainWindow::_on_reset_settings));
    const std::span<const Task> tasks = window_tasks();
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        const Task& task = tasks[i];
        connect(_task_buttons[i], &QPushButton::clicked, this,
                [this, &task] { _run_handler([this, &task] { _on_task_button(task); }); });
    }
    connect(_stop_btn, &QPushButton::clicked, this, handler(&MainWindow::_on_stop));
    // The new text, value or state the signals carry is not needed: the whole record is saved.
    connect(_images_dir, &QLineEdit::textChanged, this, handler(&MainWindow::_auto_save_settings));
    connect(_csv_path, &QLineEdit::textChanged, this, handler(&MainWindow::_auto_save_settings));
    connect(_state_path, &QLineEdit::textChanged, this, handler(&MainWindow::_auto_save_settings));
    connect(_runtime_dir, &QLineEdit::textChanged, this, handler(&MainWindow::_auto_save_settings));
    connect(_sleep_value, &QSpinBox::valueChanged, this, handler(&MainWindow::_auto_save_settings));
    connect(_headless, &QCheckBox::toggled, this, handler(&MainWindow::_auto_save_settings));
    connect(_dry_run, &QCheckBox::toggled, this, handler(&MainWindow::_auto_save_settings));
}

void MainWindow::_run_handler(const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (...) {
        // Qt cannot carry an exception through its event loop; it ends here, reported.
        try {
            const QString text = current_error_text();
            _append_log(QStringLiteral("予期せぬエラーが発生しました: ") + text);
            logging_utils::logger().exception(QStringLiteral("イベント処理で予期せぬエラーが発生しました: %s"), text);
        } catch (...) {
            // Out of memory while reporting: nothing more can be shown.
        }
    }
}

}  // namespace morvu_uploader_gui::gui
