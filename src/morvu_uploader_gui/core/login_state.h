#pragma once
// The login-state folder and its state.json: resolving it, and creating it by a manual login.

#include "morvu_uploader_gui/core/callbacks.h"

#include <QString>
#include <QStringView>

#include <filesystem>

namespace morvu_uploader_gui::core::use_cases {

// How strict _resolve_state_file_path is and which message and code each failure raises.
// The two "missing" messages hold the placeholder "{path}".
struct StateMessageSet {
    bool allow_missing_dir;
    QString blank_message;
    QString blank_code;
    QString invalid_dir_message;
    QString invalid_dir_code;
    QString missing_dir_message;
    QString missing_dir_code;
    QString missing_state_message;
    QString missing_state_code;
};

extern const StateMessageSet CREATE_STATE_MESSAGES;
extern const StateMessageSet CSV_CHECK_MESSAGES;
extern const StateMessageSet CSV_JOB_MESSAGES;

// The absolute path of state.json in the login-state folder that `state_path` names (the
// folder itself, or a ".json" file inside it), resolved by paths::expand_and_resolve. Throws
// ValidationError with a message and code of `messages`. Where the folder and its state.json
// must exist, state.json must also be a regular file of at most 64 MB (a login state is a few
// KB), as the browser reads it whole, and hold a storage state the browser takes
// (storage_state_problem); else E2019, whatever the set.
std::filesystem::path _resolve_state_file_path(QStringView state_path, const StateMessageSet& messages);

// The marketplace's login page (its host is the marketplace setting).
QString LOGIN_URL();

// How long the login page waits for the user to log in by hand.
inline constexpr double LOGIN_WAIT_TIMEOUT_MS = 300000;

// With a stop predicate, the wait for the login asks it this often.
inline constexpr double LOGIN_STOP_CHECK_MS = 500;

struct CreateStateArgs {
    QString state_path;
    QString runtime_dir;
    LogSink log;
    // Optional: true ends the wait for the login early (the window asks it when it is closed
    // while the user has not logged in yet).
    StopPredicate is_force_stop = {};
};

// Opens a visible browser on the login page, waits up to five minutes for the user to log
// in, and saves the browser's cookies and storage as state.json in the login-state folder.
// Raises KeruSystemError E2036 (no log sink) before anything else, E2002, E2003, E2006
// (inputs) and E2004 (the login steps failed, a stop included: its cause is then the forced
// stop's E2090).
void create_state(const CreateStateArgs& args);

}  // namespace morvu_uploader_gui::core::use_cases
