#pragma once

#include <QString>

#include <optional>

namespace quorrel::core {

class Environment;

// Windows programs the shell functions start, by their full path below the Windows folder
// (SystemRoot, else windir, else C:\Windows), so a program of the same name earlier on PATH or
// in the working folder is never started instead.
QString windowsSystemRoot(const Environment &environment);
// The Windows folder as SystemRoot, else windir, names it (trimmed, without a trailing
// separator); none when neither is set.
std::optional<QString> windowsSystemRootFromEnvironment(const Environment &environment);
QString windowsExplorerPath(const Environment &environment);
QString windowsPowerShellPath(const Environment &environment);
QString windowsCommandShellPath(const Environment &environment);

} // namespace quorrel::core
