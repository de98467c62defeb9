#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorrel::core {

// Turning the raw bytes of a child process into text. The runner never decodes: each caller picks
// the rule that fits the program it ran.

// Strict UTF-8; none when the bytes are not valid UTF-8. A leading BOM is dropped.
std::optional<QString> decodeUtf8Strictly(const QByteArray &bytes);

// Strict UTF-8; when the bytes are not valid UTF-8, all of them as Latin-1. A leading BOM is
// dropped.
QString decodeUtf8OrLatin1(const QByteArray &bytes);

// UTF-16 little-endian, as wsl.exe writes it. A leading BOM is dropped, an odd trailing byte
// ignored.
QString decodeUtf16Le(const QByteArray &bytes);

// The ANSI code page on Windows, which is what console programs write when their output is
// redirected; decodeUtf8OrLatin1 elsewhere.
QString decodeSystemCodePage(const QByteArray &bytes);

// Removes every carriage return and trims white space at both ends.
QString cleanProcessText(QString text);

using OutputDecoder = QString (*)(const QByteArray &);

// Splits streamed output into lines while it arrives, whatever the chunk boundaries. A line ends
// at LF, CR LF or a lone CR (progress counters), also when CR and LF come in different chunks.
// Lines come without their ending and untrimmed; empty lines are kept. Each complete line is
// decoded on its own, so a multi-byte character split between chunks stays whole.
//
//     OutputLineSplitter lines;
//     for (const QString &line : lines.push(chunk)) report(line);
//     ...
//     for (const QString &line : lines.finish()) report(line); // once the process has ended
class OutputLineSplitter final
{
public:
    explicit OutputLineSplitter(OutputDecoder decode = decodeUtf8OrLatin1);
    // The lines this chunk completes.
    QStringList push(const QByteArray &chunk);
    // The text after the last line ending as a last line (nothing when there is none); the
    // splitter is empty afterwards.
    QStringList finish();

private:
    OutputDecoder m_decode;
    QByteArray m_pending;
    bool m_afterCarriageReturn = false;
};

// The lines of a whole output, as OutputLineSplitter yields them.
QStringList splitOutputLines(const QByteArray &output, OutputDecoder decode = decodeUtf8OrLatin1);

} // namespace quorrel::core
