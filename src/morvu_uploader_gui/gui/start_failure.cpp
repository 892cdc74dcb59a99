#include "morvu_uploader_gui/gui/start_failure.h"

#include <QByteArray>

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

namespace morvu_uploader_gui::gui {

void report_start_failure(const QString& report) {
    // A program without a console has a null standard error: the report then goes nowhere.
    const QByteArray bytes = report.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
    std::fflush(stderr);
#ifdef _WIN32
    const std::wstring text = report.toStdWString();
    MessageBoxW(nullptr, text.c_str(), reinterpret_cast<const wchar_t*>(kStartFailureTitle),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
#endif
}

}  // namespace morvu_uploader_gui::gui
