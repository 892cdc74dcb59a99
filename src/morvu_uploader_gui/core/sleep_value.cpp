/*
 * Builds the out-of-range message, its bounds filled in from SLEEP_VALUE_MIN and SLEEP_VALUE_MAX.
 */
#include "morvu_uploader_gui/core/sleep_value.h"

namespace morvu_uploader_gui::core::use_cases {

QString sleep_value_range_message() {
    return QStringLiteral("操作間の待機時間は%1〜%2秒で指定してください。").arg(SLEEP_VALUE_MIN).arg(SLEEP_VALUE_MAX);
}

}  // namespace morvu_uploader_gui::core::use_cases
