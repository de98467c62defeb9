/*
 * Builds the Windows toast XML from a toast's id, message and title. Each of them first goes
 * through escapeToastText, which drops the characters XML 1.0 forbids and then turns the markup
 * characters into entities.
 */
#include "toast_xml.h"

#include "platform_toast.h"

namespace quorrel::core {

namespace {

bool isXmlCharacter(char32_t c)
{
    // Below 0x20 only tab, line feed and carriage return are allowed.
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c >= 0xD800 && c <= 0xDFFF)
        return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

QString withoutNonXmlCharacters(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        // A high surrogate followed by a low one is one valid character, so the pair is copied
        // together. A lone surrogate falls through to isXmlCharacter, which refuses D800 to DFFF.
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            kept.append(unit);
            kept.append(text.at(++i));
        } else if (isXmlCharacter(unit.unicode())) {
            kept.append(unit);
        }
    }
    return kept;
}

} // namespace

QString escapeToastText(const QString &text)
{
    QString escaped = withoutNonXmlCharacters(text);
    // "&" goes first; done later, it would turn the "&" of "&lt;" into "&amp;lt;".
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    escaped.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return escaped;
}

QString nativeToastXml(const PlatformToast &toast)
{
    return QLatin1String("<toast duration=\"short\" launch=\"") + escapeToastText(toast.id()) +
           QLatin1String("\"><visual><binding template=\"ToastGeneric\"><text>") +
           escapeToastText(toast.message()) + QLatin1String("</text><text>") +
           escapeToastText(toast.title()) + QLatin1String("</text></binding></visual></toast>");
}

} // namespace quorrel::core
