#pragma once

#include <QString>

namespace quorrel::core {

// A PowerShell single-quoted literal, quotes included. PowerShell ends such a literal at the ASCII
// quote and at the four typographic single quotes alike, so each of them is doubled; nothing else
// is special inside it.
QString powerShellQuoted(const QString &text);

} // namespace quorrel::core
