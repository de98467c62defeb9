#pragma once

#include "core/platform/process_runner.h"

#include <QString>
#include <QStringList>

namespace quorrel::core {

class Environment;

// Whether cmd.exe takes a text literally inside double quotes: it holds no '%' (expanded even
// there), no '"' (which would end the quotes) and no CR, LF or NUL (which end the line).
bool isCommandShellSafe(const QString &text);

// The text cmd.exe runs after /c: the program and every argument each in double quotes,
// separated by blanks, the whole wrapped in one more pair that /s strips again:
//     ""C:\Tools\nvm\nvm.exe" "list""
// Backslashes that end a part are doubled, so the program reading the line does not take the
// closing quote for an escaped one. Throws core::Error when the program is empty or a part is
// not isCommandShellSafe(); the error never repeats the refused text.
QString commandShellLine(const QString &program, const QStringList &arguments);

// The one way a batch file, or anything else that needs cmd.exe, is started with arguments:
//     cmd.exe /d /v:off /s /c ""program" "argument" ..."
// cmd.exe by its full path below the Windows folder; /d skips the AutoRun commands of the
// registry and /v:off keeps '!' literal even where delayed expansion is on by default. The line
// goes to the runner as the native arguments, which QProcess passes on unquoted. Throws like
// commandShellLine(). The caller adds environment, working folder and time limit.
ProcessCommand commandShellCommand(const Environment &environment, const QString &program,
                                   const QStringList &arguments);

} // namespace quorrel::core
