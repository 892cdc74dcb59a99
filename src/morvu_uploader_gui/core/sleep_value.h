#pragma once
// The base wait between page operations that an upload accepts, in whole seconds, and what a
// user is told when it lies outside: the CSV job refuses such a value, the pre-run check
// reports it.

#include <QString>

namespace morvu_uploader_gui::core::use_cases {

inline constexpr int SLEEP_VALUE_MIN = 3;
inline constexpr int SLEEP_VALUE_MAX = 10;

constexpr bool sleep_value_in_range(int sleep_value) {
    return sleep_value >= SLEEP_VALUE_MIN && sleep_value <= SLEEP_VALUE_MAX;
}

// "操作間の待機時間は3〜10秒で指定してください。"
QString sleep_value_range_message();

}  // namespace morvu_uploader_gui::core::use_cases
