/*
 * Builds cmd.exe command lines in which every part is taken literally. Each part is checked with
 * isCommandShellSafe and put in double quotes. commandShellLine joins the quoted parts and wraps
 * them in one more pair, and commandShellCommand puts that line behind cmd.exe's switches.
 */
#include "core/platform/command_shell.h"

#include "core/errors.h"
#include "core/shell/windows_system_programs.h"

namespace quorrel::core {

namespace {

QString quotedPart(const QString &part)
{
    qsizetype trailingBackslashes = 0;
    // Counts the backslashes that end the part; the loop stops at the part's size, so a part made
    // only of backslashes is counted whole.
    while (trailingBackslashes < part.size() &&
           part.at(part.size() - 1 - trailingBackslashes) == QLatin1Char('\\'))
        ++trailingBackslashes;
    return QLatin1Char('"') + part + QString(trailingBackslashes, QLatin1Char('\\')) +
           QLatin1Char('"');
}

} // namespace

bool isCommandShellSafe(const QString &text)
{
    for (const QChar character : text) {
        switch (character.unicode()) {
        case u'%':
        case u'"':
        case u'\r':
        case u'\n':
        case u'\0':
            return false;
        default:
            break;
        }
    }
    return true;
}

QString commandShellLine(const QString &program, const QStringList &arguments)
{
    // The program is checked before the arguments, so its error comes first.
    if (program.isEmpty())
        throw Error(QStringLiteral("A command line for cmd.exe needs a program."));
    if (!isCommandShellSafe(program))
        throw Error(QStringLiteral("The program of a cmd.exe command line holds a character "
                                   "cmd.exe would not take literally (%, \", CR, LF or NUL)."));
    QStringList parts{quotedPart(program)};
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        if (!isCommandShellSafe(arguments.at(index)))
            throw Error(QStringLiteral("Argument %1 of a cmd.exe command line holds a character "
                                       "cmd.exe would not take literally (%, \", CR, LF or NUL).")
                            .arg(index + 1));
        parts.append(quotedPart(arguments.at(index)));
    }
    // /s removes the first and the last quote of this line, leaving the inner quoted parts as they
    // are.
    return QLatin1Char('"') + parts.join(QLatin1Char(' ')) + QLatin1Char('"');
}

ProcessCommand commandShellCommand(const Environment &environment, const QString &program,
                                   const QStringList &arguments)
{
    ProcessCommand command;
    command.program = windowsCommandShellPath(environment);
    command.nativeArguments =
        QStringLiteral("/d /v:off /s /c ") + commandShellLine(program, arguments);
    return command;
}

} // namespace quorrel::core
