#pragma once
// The levels of the application log's records, on their own so that the reader of the log
// configuration needs nothing else of the log.

namespace morvu_uploader_gui::logging_utils {

enum class Level : int { notset = 0, debug = 10, info = 20, warning = 30, error = 40, critical = 50 };

}  // namespace morvu_uploader_gui::logging_utils
