#pragma once
// The client's own files (a saved browser session, a screenshot), each written in one step so
// that a crash never leaves a half-written file. A session holds secrets: it is readable and
// writable by the owner only at every moment.

#include <QByteArray>
#include <QString>

namespace playwright::detail {

// Writes `data` to `path` (creating missing parent folders), owner-only from the first byte
// on and flushed to the disk before it replaces the target. Throws playwright::Error.
void write_private_file(const QString& path, const QByteArray& data);

// Writes `data` to `path` (creating missing parent folders) with the usual permissions; a link
// at `path` keeps leading to the file it replaced. Throws playwright::Error.
void write_file(const QString& path, const QByteArray& data);

}  // namespace playwright::detail
