#pragma once

#include <QLatin1StringView>
#include <QString>

namespace quorrel::core {

class PlatformToast;

// Every native toast of the program is shown in this group, tagged with its toast id. Windows
// allows 64 characters for each; "toast-<n>" and the group stay far below.
inline constexpr QLatin1StringView nativeToastGroup{"trelvix"};

// The text made safe for XML character data and double-quoted attribute values: "&", "<", ">"
// and the double quote become entities, in that order. Characters that XML 1.0 cannot carry at
// all (control characters other than tab, line feed and carriage return; unpaired surrogates;
// U+FFFE and U+FFFF) are left out, since even as references they would break the document.
QString escapeToastText(const QString &text);

// The toast document for Windows: short duration, the toast id as launch argument, the message
// as first and the title as second text line, without white space between the elements.
QString nativeToastXml(const PlatformToast &toast);

} // namespace quorrel::core
