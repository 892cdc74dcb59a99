#pragma once
// The engine's public operations, as the window calls them. The browser library stays behind
// these headers: nothing here includes it.

#include "morvu_uploader_gui/core/browser_runtime.h"
#include "morvu_uploader_gui/core/callbacks.h"
#include "morvu_uploader_gui/core/csv_job.h"
#include "morvu_uploader_gui/core/login_state.h"
#include "morvu_uploader_gui/core/pre_run_check.h"
