/*
 * Wraps text in single quotes and doubles every character from the set of five quote forms, e.g.
 * it's becomes 'it''s'.
 */
#include "powershell_quoting.h"

namespace quorrel::core {

QString powerShellQuoted(const QString &text)
{
    static const QString quotes = QStringLiteral("'\u2018\u2019\u201A\u201B");
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(QLatin1Char('\''));
    for (const QChar character : text) {
        quoted.append(character);
        if (quotes.contains(character))
            quoted.append(character);
    }
    quoted.append(QLatin1Char('\''));
    return quoted;
}

} // namespace quorrel::core
