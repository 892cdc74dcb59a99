/*
 * Gives the site's base address from the environment variable or the default, trimmed, with
 * trailing slashes removed.
 */
#include "morvu_uploader_gui/core/marketplace.h"

#include "morvu_uploader_gui/text_rules.h"

namespace morvu_uploader_gui::core::marketplace {

QString base_url() {
    QString url = text_rules::trim(qEnvironmentVariable(ENVIRONMENT_VARIABLE));
    if (url.isEmpty()) url = QString::fromUtf16(DEFAULT_BASE_URL);
    while (url.endsWith(u'/')) url.chop(1);
    return url;
}

}  // namespace morvu_uploader_gui::core::marketplace
