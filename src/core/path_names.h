#pragma once

#include <QString>

namespace quorrel::core {

// Whether a text names a file that stays inside the folder it is joined to, on Windows as
// elsewhere: not empty, not "." or "..", no path separator or drive colon, no control character
// or one of <>:"/\|?*, no trailing dot or blank (Windows drops them, which would name another
// file) and no device name (CON, NUL, COM1, LPT¹, CONIN$, ... with or without an extension).
bool isPlainFileName(const QString &name);

// A plain file name that is also safe where backend text becomes one folder below another or an
// argument of a program: it does not begin with "-", so no program reads it as an option.
bool isPlainPathSegment(const QString &segment);

} // namespace quorrel::core
