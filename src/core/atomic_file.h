#pragma once

#include "core/platform/file_system.h"

#include <QByteArray>
#include <QString>

namespace quorrel::core {

// The one way this program writes a file: the content goes to a new temporary file in the
// target's folder, is flushed to disk, and the temporary file is renamed over the target. A reader
// (or the next start after a crash) sees the old content or the new one, never a part.
// Missing parent folders are created. With FileAccess::OwnerOnly the temporary file is created
// with owner-only permissions (0600) before any byte is written, so a token is never readable
// by others, not even for a moment.
// A write also removes the complete temporary copies that a process killed in the middle of an
// earlier write of the same file left beside it.
// Throws core::Error naming the path on failure; the old file is then left as it was and the
// temporary file is removed.
void writeFileAtomically(const QString &path, const QByteArray &content,
                         FileAccess access = FileAccess::Default);

} // namespace quorrel::core
