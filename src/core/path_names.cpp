#include "core/path_names.h"

#include <QRegularExpression>

namespace quorrel::core {

namespace {

bool isReservedCharacter(QChar character)
{
    static const QString reserved = QStringLiteral("<>:\"/\\|?*");
    return character.unicode() < 0x20 || character.unicode() == 0x7f ||
           reserved.contains(character);
}

// Windows opens the device for these names whatever extension follows, and also with blanks
// before the dot; the superscript digits count as digits here.
bool isDeviceName(const QString &name)
{
    static const QRegularExpression device(
        QStringLiteral("^(con|prn|aux|nul|com[0-9\u00b9\u00b2\u00b3]|lpt[0-9\u00b9\u00b2\u00b3]|"
                       "conin\\$|conout\\$) *(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    return device.match(name).hasMatch();
}

} // namespace

bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar character : name) {
        if (isReservedCharacter(character))
            return false;
    }
    if (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    return !isDeviceName(name);
}

bool isPlainPathSegment(const QString &segment)
{
    return isPlainFileName(segment) && !segment.startsWith(QLatin1Char('-'));
}

} // namespace quorrel::core
