/*
 * Finds Qt's Japanese catalogue and installs it into the application. qt_translation_dirs gives
 * the folders to search, and install_qt_translation tries them in that order and keeps the first
 * catalogue that loads.
 */
#include "morvu_uploader_gui/gui/qt_translation.h"

#include "morvu_uploader_gui/path_text.h"
#include "platform/executable_path.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace morvu_uploader_gui::gui {

QStringList qt_translation_dirs() {
    const std::filesystem::path program_dir = platform::executable_dir();
    return {QLibraryInfo::path(QLibraryInfo::TranslationsPath), path_text(program_dir / "translations"),
            path_text(program_dir)};
}

QTranslator* install_qt_translation(QCoreApplication& application, const QStringList& dirs) {
    // qtbase_ja is the catalogue of the widgets; qt_ja is what windeployqt merges them into.
    for (const QString& dir : dirs) {
        for (const QString& name : {QStringLiteral("qtbase_ja"), QStringLiteral("qt_ja")}) {
            auto translator = std::make_unique<QTranslator>();
            // A catalogue that does not load is dropped with its unique_ptr. One that loads gets
            // the application as parent, and the application owns it after release.
            if (!translator->load(name, dir)) continue;
            translator->setParent(&application);
            QCoreApplication::installTranslator(translator.get());
            return translator.release();
        }
    }
    return nullptr;
}

}  // namespace morvu_uploader_gui::gui
