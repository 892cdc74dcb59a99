#pragma once
// The engine as the window calls it, in one include: installing the browser runtime, creating
// the login state, the pre-run check, the CSV job and what it reports. The browser library
// stays behind these headers: nothing here includes it.

#include "morvu_uploader_gui/core/browser_runtime.h"
#include "morvu_uploader_gui/core/callbacks.h"
#include "morvu_uploader_gui/core/csv_job.h"
#include "morvu_uploader_gui/core/login_state.h"
#include "morvu_uploader_gui/core/pre_run_check.h"
#include "morvu_uploader_gui/core/progress.h"
