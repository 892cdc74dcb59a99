/*
 * Rejects an empty log sink with coded error E2036.
 */
#include "morvu_uploader_gui/core/callbacks.h"

#include "morvu_uploader_gui/errors.h"

namespace morvu_uploader_gui::core::use_cases {

void require_log_sink(const LogSink& log) {
    // An empty std::function tests false, so a default-constructed sink is caught here.
    if (!log) {
        throw errors::KeruSystemError(QStringLiteral("E2036: ログの出力先が渡されていません。"),
                                      {.code = QStringLiteral("E2036")});
    }
}

}  // namespace morvu_uploader_gui::core::use_cases
