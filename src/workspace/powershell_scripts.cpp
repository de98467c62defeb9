/*
 * Builds PowerShell one-liners that find where a desktop app is installed, through AppX packages
 * or the Windows uninstall registry keys, and that read a file's product version. Each function
 * places powerShellQuoted() text between fixed script pieces and only returns the script text;
 * nothing is run here.
 */
#include "powershell_scripts.h"

#include "executable_candidates.h"

namespace quorrel::workspace {

QString appxInstallLocationScript(const QString &packageName)
{
    // Select-Object -First 1 keeps only the first package that matches the name, so the script
    // prints one folder at most, and nothing when no package matches.
    return QStringLiteral("(Get-AppxPackage -Name ") + powerShellQuoted(packageName) +
           QStringLiteral(" | Select-Object -First 1 -ExpandProperty InstallLocation)");
}

QString appxInstallLocationByPatternScript(const QString &fullNamePattern)
{
    // -like reads PowerShell wildcards, so a * or ? in the pattern matches inside the full name,
    // while the quoting keeps the pattern inside its literal.
    return QStringLiteral("(Get-AppxPackage | Where-Object { $_.PackageFullName -like ") +
           powerShellQuoted(fullNamePattern) +
           QStringLiteral(" } | Select-Object -First 1 -ExpandProperty InstallLocation)");
}

QString uninstallRegistryScript(const QStringList &keyNames, const QStringList &displayNamePatterns)
{
    // Each list that is not empty becomes one parenthesized group of -or clauses, and the groups
    // are joined by -or, so an entry that matches either kind is taken. Example: key names A and B
    // with no patterns give the single group ($_.PSChildName -eq A -or $_.PSChildName -eq B), with
    // A and B quoted.
    QStringList groups;
    if (!keyNames.isEmpty()) {
        QStringList clauses;
        for (const QString &name : keyNames)
            clauses << QStringLiteral("$_.PSChildName -eq ") + powerShellQuoted(name);
        groups << QLatin1Char('(') + clauses.join(QStringLiteral(" -or ")) + QLatin1Char(')');
    }
    if (!displayNamePatterns.isEmpty()) {
        QStringList clauses;
        for (const QString &pattern : displayNamePatterns)
            clauses << QStringLiteral("$_.DisplayName -like ") + powerShellQuoted(pattern);
        groups << QLatin1Char('(') + clauses.join(QStringLiteral(" -or ")) + QLatin1Char(')');
    }
    // With no clause the Where-Object filter would be empty, so the caller gets an empty string
    // instead of a script.
    if (groups.isEmpty())
        return {};
    // The HKCU path comes before the HKLM one, and break leaves the loop at the first entry that
    // yields a path, so a per-user install wins over a machine-wide one. DisplayIcon can carry
    // ",index" after the path; the split on commas keeps only the part before the first comma.
    return QStringLiteral(
               "$keys = @('HKCU:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*', "
               "'HKLM:\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\*'); "
               "foreach ($key in $keys) { $entry = Get-ItemProperty $key -ErrorAction "
               "SilentlyContinue | Where-Object { ") +
           groups.join(QStringLiteral(" -or ")) +
           QStringLiteral(" } | Select-Object -First 1; if ($entry) { if "
                          "($entry.InstallLocation) { $entry.InstallLocation; break }; if "
                          "($entry.DisplayIcon) { ($entry.DisplayIcon -split ',')[0]; break } } "
                          "}");
}

QString fileVersionScript(const QString &path)
{
    // -LiteralPath keeps wildcard characters in the path from being expanded.
    return QStringLiteral("(Get-Item -LiteralPath ") + powerShellQuoted(path) +
           QStringLiteral(").VersionInfo.ProductVersion");
}

} // namespace quorrel::workspace
