#include "morvu_uploader_gui/gui/application.h"

#include "morvu_uploader_gui/gui/main_window.h"
#include "morvu_uploader_gui/gui/qt_translation.h"
#include "morvu_uploader_gui/gui/start_failure.h"
#include "morvu_uploader_gui/logging_utils.h"

#include <QApplication>

#include <exception>

namespace morvu_uploader_gui::gui {

using logging_utils::log_error;
using logging_utils::log_info;

void application_main(int& argc, char** argv) {
    // Outside the guard: without a log there is nothing to record a failure in.
    logging_utils::configure_logging();
    log_info(QStringLiteral("MORVU Uploader GUI を起動します。"));
    try {
        QApplication application(argc, argv);
        install_qt_translation(application);
        MainWindow window;
        window.show();
        application.exec();
    } catch (const std::exception& error) {
        log_error(QStringLiteral("GUI起動に失敗しました: %s"), error);
        throw;
    } catch (...) {
        log_error(QStringLiteral("GUI起動に失敗しました: %s"), QStringLiteral("不明なエラー"));
        throw;
    }
}

int run_application(int argc, char** argv) {
    try {
        application_main(argc, argv);
        return 0;
    } catch (...) {
        // Every failure of the start, the log's own set-up included.
        report_start_failure(logging_utils::detail::trace_text(std::current_exception()));
        return 1;
    }
}

}  // namespace morvu_uploader_gui::gui
