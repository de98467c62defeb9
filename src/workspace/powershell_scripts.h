#pragma once

#include <QString>
#include <QStringList>

namespace quorrel::workspace {

// PowerShell scripts of the desktop-app and file-version lookups. Every inserted text is quoted
// with powerShellQuoted(), so a name or path can never end its literal early.

// The install folder of the first AppX package with this name.
QString appxInstallLocationScript(const QString &packageName);
// The install folder of the first AppX package whose full name is like the pattern.
QString appxInstallLocationByPatternScript(const QString &fullNamePattern);
// The install location (else the icon's file) of the first uninstall entry, the user's before
// the machine's, whose key name is one of the names or whose display name is like a pattern.
// Empty when there is nothing to filter by.
QString uninstallRegistryScript(const QStringList &keyNames,
                                const QStringList &displayNamePatterns);
// The product version of a file.
QString fileVersionScript(const QString &path);

} // namespace quorrel::workspace
