#pragma once
// Qt's own texts (the buttons of its message boxes, its file dialog) in Japanese, as the
// window's own texts are.

#include <QString>
#include <QStringList>

class QCoreApplication;
class QTranslator;

namespace morvu_uploader_gui::gui {

// Where Qt's Japanese translation is looked for, in this order: Qt's translations folder, then
// `translations` beside the executable and the executable's own folder, where a program
// deployed with its Qt libraries (Windows) carries it.
QStringList qt_translation_dirs();

// Installs the first of qtbase_ja.qm and qt_ja.qm found in `dirs` (each folder in turn) into
// `application`, which owns it; answers it, or nullptr when there is none. A missing file is no
// error: Qt's texts then stay in English.
QTranslator* install_qt_translation(QCoreApplication& application, const QStringList& dirs = qt_translation_dirs());

}  // namespace morvu_uploader_gui::gui
