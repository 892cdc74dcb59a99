#pragma once
// The upload of one whole input CSV: one browser session, one upload per row, result.csv,
// progress reports and stop handling.

#include "morvu_uploader_gui/core/callbacks.h"
#include "morvu_uploader_gui/core/progress.h"

#include <QString>

namespace morvu_uploader_gui::core::use_cases {

struct RunCsvJobArgs {
    QString csv_path;
    QString images_dir;
    QString state_path;
    QString runtime_dir;
    int sleep_value = 3;
    bool headless = false;
    bool dry_run = false;
    LogSink log;                     // required
    StopPredicate is_force_stop;     // optional: never stop
    ProgressSink progress_callback;  // optional: payloads discarded
};

// Uploads every row of the CSV in one browser that carries the saved login state, appending
// each row's outcome to result.csv in the login-state folder. Returns normally after a stop.
// An empty csv_path or images_dir stands for the working folder.
// Raises, before anything is sent or opened: KeruSystemError E2036 (no log sink), then
// ValidationError E2020 (blank runtime folder), the login-state folder's E2021, E2029, E2030,
// E2024, then E2022 (no CSV), E2023 (no image folder), E2025 (wait outside 3..10) and the CSV
// reading's E2026..E2028. A row that breaks a rule ends the job with its E2010..E2017; a
// result.csv that is not a regular file, or a browser that cannot start, passes its own error
// on.
void run_csv_job(const RunCsvJobArgs& args);

// The wait between rows: a random time of sleep_value to sleep_value + 2 seconds, in steps of
// at most 0.1 s with the stop predicate asked before each. True when a stop cut it short.
bool _interruptible_sleep(int sleep_value, const StopPredicate& is_force_stop);

}  // namespace morvu_uploader_gui::core::use_cases
