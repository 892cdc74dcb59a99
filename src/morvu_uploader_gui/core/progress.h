#pragma once
// What the CSV job reports while it runs: the progress payload and the status it carries,
// which is also a row's status in result.csv.

#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace morvu_uploader_gui::core::use_cases {

// "ready" before the first row, "running" when a row starts, then the row's outcome.
enum class ProgressStatus { ready, running, ok, dry_run, error, aborted };

// The status as payloads and result.csv spell it: "ready", "running", "ok", "dry_run",
// "error" or "aborted".
QString status_text(ProgressStatus status);

// Whether the status is a row's outcome (ok, dry_run, error, aborted).
bool is_row_outcome(ProgressStatus status);

// One progress report, with the keys "total", "current", "filename", "success", "error",
// "aborted" (integers but "filename") and "status" (status_text). A map, so that it crosses
// a queued signal as it is and a reader can tell an absent key from a present one.
using ProgressPayload = QVariantMap;
using ProgressSink = std::function<void(const ProgressPayload&)>;

// The status that a payload carries; none when it carries no status or an unknown one.
std::optional<ProgressStatus> payload_status(const ProgressPayload& payload);

}  // namespace morvu_uploader_gui::core::use_cases
