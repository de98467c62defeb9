#pragma once

#include <QString>

namespace quorrel::test {

// The payload the crash-write child stores in round `round`; the test checks a file it finds
// after a kill against the same text.
inline QString crashWritePayload(qint64 round, qsizetype size)
{
    const QString mark = QStringLiteral("<%1>").arg(round);
    QString payload;
    payload.reserve(size + mark.size());
    while (payload.size() < size)
        payload += mark;
    return payload;
}

} // namespace quorrel::test
