/*
 * Builds the full paths of Explorer, Windows PowerShell and cmd.exe below the Windows folder. That
 * folder comes from SystemRoot, then windir, then "C:\Windows" when neither gives one.
 */
#include "windows_system_programs.h"

#include "core/platform/environment.h"

namespace quorrel::core {

std::optional<QString> windowsSystemRootFromEnvironment(const Environment &environment)
{
    for (const char *name : {"SystemRoot", "windir"}) {
        QString folder = environment.value(QString::fromLatin1(name)).value_or(QString()).trimmed();
        // Trailing separators are removed so the joined paths get a single backslash:
        // "C:\Windows\" becomes "C:\Windows". A blank or separator-only value becomes empty, and
        // the next name is tried.
        while (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        if (!folder.isEmpty())
            return folder;
    }
    return std::nullopt;
}

QString windowsSystemRoot(const Environment &environment)
{
    return windowsSystemRootFromEnvironment(environment).value_or(QStringLiteral("C:\\Windows"));
}

QString windowsExplorerPath(const Environment &environment)
{
    return windowsSystemRoot(environment) + QStringLiteral("\\explorer.exe");
}

QString windowsPowerShellPath(const Environment &environment)
{
    return windowsSystemRoot(environment) +
           QStringLiteral("\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

QString windowsCommandShellPath(const Environment &environment)
{
    return windowsSystemRoot(environment) + QStringLiteral("\\System32\\cmd.exe");
}

} // namespace quorrel::core
