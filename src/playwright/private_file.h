#pragma once
// Files that hold secrets (a saved browser session): readable and writable by the owner only,
// and replaced in one step, so that a crash never leaves a half-written file and no other
// user can read it at any moment.

#include <QByteArray>
#include <QString>

namespace playwright::detail {

// Writes `data` to `path` (creating missing parent folders) through a temporary file in the
// same folder, created owner-only, then renamed over the target. Throws playwright::Error.
void write_private_file(const QString& path, const QByteArray& data);

}  // namespace playwright::detail
