/*
 * Decoding helpers for child-process bytes, and a streaming line splitter. The splitter keeps the
 * bytes of an unfinished line in m_pending across push calls and decodes each line only once it
 * ends. It also remembers a trailing CR, so that an LF opening the next chunk is not read as an
 * empty line.
 */
#include "process_output.h"

#include <QStringDecoder>

namespace quorrel::core {

std::optional<QString> decodeUtf8Strictly(const QByteArray &bytes)
{
    // With Stateless, a character cut off at the end is not held for a later call but raises an
    // error, so hasError covers this input whole.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString decodeUtf8OrLatin1(const QByteArray &bytes)
{
    std::optional<QString> text = decodeUtf8Strictly(bytes);
    // Example: the byte 0xE9 alone is not valid UTF-8, so it reads as the Latin-1 é.
    return text ? std::move(*text) : QString::fromLatin1(bytes);
}

QString decodeUtf16Le(const QByteArray &bytes)
{
    QByteArrayView view(bytes);
    if (view.startsWith("\xFF\xFE"))
        view = view.sliced(2);
    // Chopping the odd byte keeps half a code unit from reaching the decoder.
    if (view.size() % 2 != 0)
        view.chop(1);
    QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
    return decoder.decode(view);
}

QString decodeSystemCodePage(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    QStringDecoder decoder(QStringDecoder::System, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
#else
    return decodeUtf8OrLatin1(bytes);
#endif
}

QString cleanProcessText(QString text)
{
    text.remove(QLatin1Char('\r'));
    return text.trimmed();
}

OutputLineSplitter::OutputLineSplitter(OutputDecoder decode)
    : m_decode(decode)
{}

QStringList OutputLineSplitter::push(const QByteArray &chunk)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        const char c = chunk.at(i);
        if (c == '\n' && m_afterCarriageReturn) {
            // The LF of a CR LF whose CR already ended the line.
            m_afterCarriageReturn = false;
            start = i + 1;
            continue;
        }
        m_afterCarriageReturn = false;
        if (c != '\n' && c != '\r')
            continue;
        // Bytes since the last ending join whatever earlier chunks left, so a line split across
        // chunks decodes whole.
        m_pending.append(chunk.constData() + start, i - start);
        lines.append(m_decode(m_pending));
        m_pending.clear();
        m_afterCarriageReturn = c == '\r';
        start = i + 1;
    }
    // What follows the last ending waits for the next push or for finish.
    m_pending.append(chunk.constData() + start, chunk.size() - start);
    return lines;
}

QStringList OutputLineSplitter::finish()
{
    QStringList lines;
    if (!m_pending.isEmpty())
        lines.append(m_decode(m_pending));
    m_pending.clear();
    m_afterCarriageReturn = false;
    return lines;
}

QStringList splitOutputLines(const QByteArray &output, OutputDecoder decode)
{
    OutputLineSplitter splitter(decode);
    QStringList lines = splitter.push(output);
    lines.append(splitter.finish());
    return lines;
}

} // namespace quorrel::core
